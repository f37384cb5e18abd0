#pragma once

#include "base/ErrorNumbers.h"

// The numbers of the Modbus PLC port's failures, in the Modbus range of the project's error
// catalogue. Shape and range faults of a value fail with the control's own numbers (type
// mismatch, overflow).
namespace mervane::modbus::error {

// The variable is not in the tag table.
inline constexpr int VariableNotInTable = 2000;
// The endpoint's connection is down (after a failure or a failed attempt); the call made no
// traffic. The description gives the cause and that it is being reconnected.
inline constexpr int LinkDown = 2001;
// The first connection attempt was still under way when the call's time-out ran out.
inline constexpr int StillConnecting = 2002;
// No reply within the endpoint's time-out; the connection is closed and marked down.
inline constexpr int TimedOut = 2003;
// The peer reset or closed the connection, or sending failed; marked down.
inline constexpr int ConnectionLost = 2004;
// A reply that does not belong to the request (wrong transaction, unit, function or length);
// the connection is closed and marked down.
inline constexpr int BadReply = 2005;
// The device answered with a Modbus exception (illegal address, busy, ...); the connection stays.
inline constexpr int ExceptionReply = 2006;
// Element 0 of an array read in several requests changed during the read, three times running.
inline constexpr int BlockKeptChanging = 2007;

inline constexpr int Numbers[] = {VariableNotInTable, LinkDown, StillConnecting, TimedOut,
                                  ConnectionLost,     BadReply, ExceptionReply,  BlockKeptChanging};
static_assert(mervane::error::allDistinct(Numbers, std::size(Numbers)));
static_assert(mervane::error::allWithin(Numbers, std::size(Numbers), mervane::error::ModbusRange));

}  // namespace mervane::modbus::error
