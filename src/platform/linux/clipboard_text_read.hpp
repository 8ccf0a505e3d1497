#pragma once

#include <memory>

#include "platform/clipboard_answer.hpp"

namespace zarvi::platform::linux_shell {

// UI thread: asks the CLIPBOARD's owner for its text and hands the answer to `answer`: the
// text as UTF-8, or `clipboard_failure::no_text` or `not_utf8`. An owner that never answers
// leaves the request to GTK's own time-out; by then the reader has given up.
void request_clipboard_text(std::shared_ptr<ClipboardAnswer> answer);

}  // namespace zarvi::platform::linux_shell
