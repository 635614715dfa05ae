/*
 * Renders a message by rendering its arguments first, nested ones recursively, and then filling
 * the catalogue text through Say; equality and emptiness look at the nested message where there is
 * one, else at the text.
 */
#include "text/message.h"

namespace plenart {

MessageArg::MessageArg(const Message& nested) : message_(std::make_shared<const Message>(nested)) {}
MessageArg::MessageArg(Message&& nested) : message_(std::make_shared<const Message>(std::move(nested))) {}

bool MessageArg::empty() const { return message_ ? message_->empty() : text_.empty(); }

bool operator==(const MessageArg& a, const MessageArg& b) {
    // A nested argument never equals a plain one, even one that reads the same.
    if (a.nested() != b.nested()) return false;
    return a.nested() ? a.message() == b.message() : a.text() == b.text();
}

std::string English(const MessageArg& arg) { return arg.nested() ? English(arg.message()) : arg.text(); }

std::string English(const Message& message) {
    if (message.empty()) return {};
    std::vector<std::string> args;
    args.reserve(message.args().size());
    for (const MessageArg& a : message.args()) args.push_back(English(a));
    return Say(message.id(), args);
}

Message MessageOf(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const MessageError*>(&e)) return ours->message();
    return Message(TextId::Unlisted, {std::string(e.what())});
}

}  // namespace plenart
