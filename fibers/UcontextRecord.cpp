// Boost.Context's ucontext implementation, which the sanitizer build uses for its stack-switch
// hooks, keeps per thread the record of the context that runs now. Debian builds the library for
// its assembly implementation only, without that record, so the sanitizer build defines it here:
// each thread starts in a record of its own context.
#include <boost/context/fiber.hpp>

namespace boost::context::detail {
namespace {

struct ThreadContext {
    fiber_activation_record own;
    fiber_activation_record* running = &own;
};

thread_local ThreadContext threadContext;

}  // namespace

fiber_activation_record*& fiber_activation_record::current() noexcept {
    return threadContext.running;
}

}  // namespace boost::context::detail
