#pragma once

#include <cstddef>

namespace mervane::error {

// Every error number of the project, in one place: what a report or an error line shows.
// No number has two meanings; the transports number their failures in the ranges below.

// The numbers of the control's error line (shown as "#n:" before the line's text).
inline constexpr int NoConnection = 4;
inline constexpr int TransferFailed = 5;
inline constexpr int StatusQueryFailed = 20;
inline constexpr int StationStatus0 = 50;
inline constexpr int StationStatus2 = 52;
inline constexpr int StationStatus3 = 53;
inline constexpr int StationStatus4 = 54;

// The control's failing statements, numbered after the classic runtime errors.
inline constexpr int Overflow = 6;
inline constexpr int IndexOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
// A failure that came as a library exception instead of a `Failure`.
inline constexpr int InternalError = 51;
// A file that cannot be written or read as it must (the log file, the log viewer).
inline constexpr int FileAccessError = 75;
inline constexpr int ObjectNotSet = 91;
inline constexpr int CannotCreateComponent = 429;
inline constexpr int MemberNotSupported = 438;

// The simulated server, PLC and scripted world.
inline constexpr int InjectedFailure = 1000;
inline constexpr int UnknownVariable = 1001;
inline constexpr int UnknownTextKey = 1002;

// The hosts: files they read and arguments they are given.
inline constexpr int FileNotFound = 1100;
inline constexpr int InvalidArgument = 1101;

// Ranges of the transports; each backend's own header gives the numbers inside its range.
struct Range {
    int first;
    int last;
};
inline constexpr Range SimulationRange{1000, 1099};
inline constexpr Range HostRange{1100, 1199};
inline constexpr Range ModbusRange{2000, 2099};
inline constexpr Range MqttRange{3000, 3099};

inline constexpr int Catalogue[] = {
    NoConnection,    TransferFailed,  StatusQueryFailed, StationStatus0,        StationStatus2,
    StationStatus3,  StationStatus4,  Overflow,          IndexOutOfRange,       TypeMismatch,
    InternalError,   FileAccessError, ObjectNotSet,      CannotCreateComponent, MemberNotSupported,
    InjectedFailure, UnknownVariable, UnknownTextKey,    FileNotFound,          InvalidArgument,
};

constexpr bool allDistinct(const int* numbers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (numbers[i] == numbers[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(allDistinct(Catalogue, std::size(Catalogue)), "an error number with two meanings");

constexpr bool within(int number, Range range) {
    return number >= range.first && number <= range.last;
}
constexpr bool allWithin(const int* numbers, std::size_t count, Range range) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!within(numbers[i], range)) {
            return false;
        }
    }
    return true;
}
static_assert(within(InjectedFailure, SimulationRange) &&
              within(UnknownVariable, SimulationRange) && within(UnknownTextKey, SimulationRange));
static_assert(within(FileNotFound, HostRange) && within(InvalidArgument, HostRange));

}  // namespace mervane::error
