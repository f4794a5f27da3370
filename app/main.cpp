#include <csignal>
#include <memory>

#include "mainwindow.h"
#include "varnelloapplication.h"

int main(int argc, char **argv)
{
    // A write past the file-size limit then fails like a full disk instead
    // of killing the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    VarnelloApplication application(argc, argv);
    return application.run([] { return std::make_unique<MainWindow>(); });
}
