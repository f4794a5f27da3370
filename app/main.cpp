#include <memory>

#include "tformmain.h"
#include "varnelloapplication.h"

int main(int argc, char **argv)
{
    VarnelloApplication application(argc, argv);
    return application.run([] { return std::make_unique<TFormMain>(); });
}
