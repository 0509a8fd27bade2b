// The process entry: everything happens in run().

#include <iostream>

#include "app/run.h"
#include "embeddedAssets.h"
#include "gtk/gtkPlatform.h"

int main(int argc, char** argv) {
    quorin::GtkPlatform platform;
    return quorin::run(platform, std::vector<std::string>(argv, argv + argc), quorin::generated::app_assets, std::cerr);
}
