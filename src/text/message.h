// What the core says to a user, as data: a text of the catalogue and its
// arguments, so that each front end words it in its own language. An
// argument is either plain text that no one translates (a file's path as
// its bytes, a number already formatted, the system's cause) or a message
// of ours standing inside this one, translated where it stands.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/texts.h"

namespace plenart {

class Message;

class MessageArg {
public:
    MessageArg() = default;
    MessageArg(std::string text) : text_(std::move(text)) {}
    MessageArg(const char* text) : text_(text) {}
    MessageArg(const Message& nested);
    MessageArg(Message&& nested);

    bool nested() const { return message_ != nullptr; }
    // The plain text; empty for a nested message.
    const std::string& text() const { return text_; }
    // Only where nested().
    const Message& message() const { return *message_; }
    // No text and no message: a cause that is not there.
    bool empty() const;

    friend bool operator==(const MessageArg& a, const MessageArg& b);
    // Not against text: a cause in the system's words never equals one of
    // ours that reads the same; compare English() where that is meant.
    friend bool operator==(const MessageArg&, const std::string&) = delete;
    friend bool operator==(const MessageArg&, const char*) = delete;

private:
    std::string text_;
    // Shared, as nothing changes a message once made: copies cost nothing
    // and never throw.
    std::shared_ptr<const Message> message_;
};

class Message {
public:
    // No message at all.
    Message() = default;
    Message(TextId id, std::initializer_list<MessageArg> args = {}) : id_(id), set_(true), args_(args) {}
    Message(TextId id, std::vector<MessageArg> args) : id_(id), set_(true), args_(std::move(args)) {}

    bool empty() const { return !set_; }
    TextId id() const { return id_; }
    const std::vector<MessageArg>& args() const { return args_; }

    friend bool operator==(const Message& a, const Message& b) {
        return a.set_ == b.set_ && (!a.set_ || (a.id_ == b.id_ && a.args_ == b.args_));
    }

private:
    TextId id_{};
    bool set_ = false;
    std::vector<MessageArg> args_;
};

// The message in English, nested messages rendered where they stand; an
// argument holding "%2" stays as it is. Empty for no message.
std::string English(const Message& message);
std::string English(const MessageArg& arg);

// A failure a user is to read: what() is its English, message() the same
// as data.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const Message& message)
        : std::runtime_error(English(message)), message_(std::make_shared<const Message>(message)) {}
    Message message() const { return *message_; }

private:
    std::shared_ptr<const Message> message_;
};

// What an exception says: its message when it is ours, else its own words.
Message MessageOf(const std::exception& e);

}  // namespace plenart
