// vxupdate: the Vexmoor 2 updater.
#include "ui/console/console_app.h"

int main(int argc, char** argv) { return vx::ui::RunConsoleUpdater(argc, argv); }
