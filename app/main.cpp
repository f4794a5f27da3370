#include <csignal>
#include <memory>

#include "displayguard.h"
#include "mainwindow.h"
#include "varnelloapplication.h"

int main(int argc, char **argv)
{
    // A write past the file-size limit then fails like a full disk instead
    // of killing the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    auto display = std::make_unique<DisplayGuard>();
    VarnelloApplication application(argc, argv);
    display.reset();
    return application.run([] { return std::make_unique<MainWindow>(); });
}
