/*
 * Lets every attempt to create a server object fail with the same Failure, while the PLC is a map
 * in memory that gives back what was written to it.
 */
#include "TinySite.h"

namespace consumer {
namespace {

// Only builds the failure; the callers throw it, which also spares them a return value.
mervane::Failure unreachable() {
    return mervane::Failure(429, "The consumer has no communication server", "consumer");
}

}  // namespace

std::shared_ptr<mervane::ServerObject> NoServer::CreateServerObject() {
    throw unreachable();
}

std::shared_ptr<mervane::ServerConnection> NoServer::CreateConnection() {
    throw unreachable();
}

std::shared_ptr<mervane::DataAccess> NoServer::CreateDataAccess(mervane::NotifyHandler,
                                                                mervane::Executor&) {
    throw unreachable();
}

// A name never written reads as the Int16 0 and is not added to the map.
mervane::Variant MemoryPlc::ReadValue(const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? mervane::Variant(mervane::Int16(0)) : found->second;
}

mervane::Int16 MemoryPlc::WriteValue(const std::string& name, const mervane::Variant& value) {
    values[name] = value;
    return mervane::Int16(0);
}

}  // namespace consumer
