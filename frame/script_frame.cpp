#include "frame/script_frame.h"

#include <exception>
#include <new>

#include "platform/runtime_error.h"

namespace ys007 {

ScriptOutcome RunScript(const std::function<void()>& body) {
  try {
    body();
    return {};
  } catch (const RuntimeError& e) {
    return {0, e.what()};
  } catch (const std::bad_alloc&) {
    return {0, "out of memory"};
  } catch (const std::exception& e) {
    // Anything else the body throws is a runtime failure too; it must not
    // reach the host as an exception.
    return {0, e.what()};
  }
}

}  // namespace ys007
