#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Export.h"
#include "ports/LanguagePorts.h"

namespace mervane {

// A colour as the panel stores it: 0x00BBGGRR.
using Colour = std::int32_t;

namespace colour {
inline constexpr Colour Black = 0;
inline constexpr Colour Green = 0x8000;
inline constexpr Colour Yellow = 0xFFFF;
inline constexpr Colour DarkRed = 0xC0;
inline constexpr Colour Red = 0xFF;
inline constexpr Colour Grey = 0xC0C0C0;
}  // namespace colour

// The name of a lamp colour, as the hosts print it and the dashboards receive it: black, green,
// yellow, red (the control's dark and light red), or #rrggbb for any other.
inline std::string lampName(Colour lamp) {
    switch (lamp) {
        case colour::Black:
            return "black";
        case colour::Green:
            return "green";
        case colour::Yellow:
            return "yellow";
        case colour::DarkRed:
        case colour::Red:
            return "red";
        default: {
            char name[8];
            std::snprintf(name, sizeof name, "#%02x%02x%02x", lamp & 0xFF, (lamp >> 8) & 0xFF,
                          (lamp >> 16) & 0xFF);
            return name;
        }
    }
}

// How the control looks when it is placed, whatever host shows it: its size in twips and the
// buttons' first captions.
namespace design {
inline constexpr int WidthTwips = 11235;
inline constexpr int HeightTwips = 1140;
inline constexpr const char* CommandLevelCaption = "Command2";
inline constexpr const char* CommandLogFileCaption = "Log file";
inline constexpr const char* CommandResetCaption = "Reset";
}  // namespace design

// The children of the control, as the host provides them. Every call may fail with a `Failure`.
class MERVANE_EXPORT Button {
  public:
    virtual ~Button() = default;
    virtual bool Enabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual std::string Caption() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual Colour BackColor() = 0;
    virtual void SetBackColor(Colour colour) = 0;
};

class MERVANE_EXPORT Shape {
  public:
    virtual ~Shape() = default;
    virtual Colour FillColor() = 0;
    virtual void SetFillColor(Colour colour) = 0;
};

class MERVANE_EXPORT Timer {
  public:
    virtual ~Timer() = default;
    virtual bool Enabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// The control's own surface: its children, its height and the host's message handling. The
// host raises the children's events by calling the control's handlers (`Timer_Timer`,
// `CommandReset_Click`, `CommandLevel_Click`, `CommandLogFile_Click`,
// `VWLanguage_LanguageChange`).
class MERVANE_EXPORT ControlSite {
  public:
    virtual ~ControlSite() = default;
    virtual Timer& timer() = 0;
    virtual Button& CommandLevel() = 0;
    virtual Button& CommandLogFile() = 0;
    virtual Button& CommandReset() = 0;
    virtual Shape& ShapeKomm() = 0;
    virtual TextDisplay& KommText() = 0;
    virtual TextDisplay& FehlerText() = 0;
    virtual TextDisplay& Überschrift() = 0;
    virtual LanguageSelector& VWLanguage() = 0;
    // Lets the window messages that are waiting run once (ticks, clicks, notifications, paint).
    virtual void DoEvents() = 0;
    // The control's current height in twips.
    virtual double HeightTwips() = 0;
};

}  // namespace mervane
