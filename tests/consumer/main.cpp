// Creates one control on the tiny site with the installed library's default settings, starts it
// as machine 1 "Consumer" and checks that its first pass ran: the step machine counted its first
// tick, showed the start delay on the communication line and set its timer going again.
#include <mervane/Orvi.h>

#include <filesystem>
#include <iostream>

#include "TinySite.h"

int main() {
    const std::string folder = mervane::controlLibraryFolder();
    if (!std::filesystem::exists(folder + "/Mervane.ini")) {
        std::cerr << "no Mervane.ini beside the control library in " << folder << "\n";
        return 1;
    }
    consumer::TinySite site;
    consumer::NoServer server;
    consumer::MemoryPlc plc;
    mervane::SystemClock clock;
    consumer::NoViewer viewer;
    mervane::TaskQueue executor;
    mervane::Orvi control(
        mervane::OrviServices{site, server, plc, clock, viewer, executor, folder, "Mervane"});

    mervane::Int16 number = 1;
    mervane::Int16 current = 1;
    std::string designation = "Consumer";
    control.Init(number, current, designation, true);

    const mervane::InterfaceState& state = control.interfaceState();
    const bool passRan = control.initDone() && state.Step == mervane::Int16(10) &&
                         state.StepTicks == mervane::Int16(1) && site.timerChild().enabled &&
                         site.commLine().text.find("@DataInterface.System.11") != std::string::npos;
    std::cout << "station " << state.StationId << ", settings " << control.settingsFile()
              << "\ncommunication line: " << site.commLine().text
              << "\ntitle: " << site.title().text << "\nfirst pass "
              << (passRan ? "ran" : "did NOT run") << "\n";
    bool terminated = false;
    control.Terminate(terminated);
    return passRan ? 0 : 1;
}
