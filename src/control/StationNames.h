#pragma once

#include <string>

namespace mervane {

// The names a machine's station goes by, built from the designation and the number written as
// decimal digits. The server and the PLC resolve them, so they are built exactly so, wherever
// they are needed (the control, and a simulated server or PLC that must match it).

// The station identifier: "Alpha_Orvi_2".
inline std::string stationId(const std::string& designation, const std::string& number) {
    return designation + "_Orvi_" + number;
}

// The server variable holding the block for the PLC, and the one holding the PLC's block.
inline std::string pathToPlc(const std::string& station) {
    return station + "\\Data_ToPlc";
}
inline std::string pathFromPlc(const std::string& station) {
    return station + "\\Data_FromPlc";
}

// A PLC variable: "Ch1.", the designation, "_T_orvi<.m", the designation, the variable's piece
// ("_orvi_datazs" and the like), the number, ">".
inline std::string plcVariableName(const std::string& designation, const std::string& piece,
                                   const std::string& number) {
    return "Ch1." + designation + "_T_orvi<.m" + designation + piece + number + ">";
}

// The control's log file in its folder: the object name, "-", the designation with each "/" and
// "\" made "_" (a path separator would put the file outside its folder), "_", the number, ".log":
// "Orvi-Alpha_2.log".
inline std::string logFileName(const std::string& objectName, std::string designation,
                               const std::string& number) {
    for (char& c : designation) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    return objectName + "-" + designation + "_" + number + ".log";
}

// The text key of the machine's part text in the title line: "@Orvi.Alpha.Part2.0".
inline std::string titleKey(const std::string& designation, const std::string& number) {
    return "@Orvi." + designation + ".Part" + number + ".0";
}

}  // namespace mervane
