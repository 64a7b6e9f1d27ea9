// quintara-demo: the program with a virtual bath in place of real hardware,
// and a "Virtual bath" menu that makes the bath fail as a real one can.

#include "app/Application.h"
#include "app/MainForm.h"
#include "sim/DemoMenu.h"
#include "sim/VirtualHidPlatform.h"

int main(int argc, char** argv)
{
    VirtualHidPlatform* bath = nullptr;
    return RunQuintara(
        argc, argv,
        [&bath] {
            std::unique_ptr<VirtualHidPlatform> platform = MakeDemoPlatform();
            bath = platform.get();
            return platform;
        },
        [&bath](TMainFrm& window) { AddVirtualBathMenu(window, *bath); });
}
