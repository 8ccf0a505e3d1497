#pragma once

#include <string>

namespace zarvi {

// A provider's API key, made from the text the key store holds. Keys are trimmed when they
// are saved, but an older version stored them as typed: so the key is trimmed here, once,
// into the form every client sends, and the stored form goes along only so that a service
// that echoes it has it redacted too (key_redaction.hpp).
class ApiKey {
public:
    ApiKey() = default;
    // Implicit: a key is what the store holds.
    ApiKey(std::string stored);
    ApiKey(const char* stored) : ApiKey(std::string(stored)) {}

    // What goes on the wire; empty when nothing but blanks is stored.
    [[nodiscard]] const std::string& sent() const { return sent_; }
    // As stored; a key of blanks is still a key (nothing stored is the empty text).
    [[nodiscard]] const std::string& stored() const { return stored_; }

    friend bool operator==(const ApiKey&, const ApiKey&) = default;

private:
    std::string sent_;
    std::string stored_;
};

}  // namespace zarvi
