// The core's messages as the window shows them: each text looked up by its
// English in the context "CoreText" of the translations installed, and its
// arguments put in, messages within translated the same way and plain
// arguments (a file's name, a number, the system's cause) never. Without a
// translation they read as the command line writes them.
#pragma once

#include <QString>

#include "text/message.h"

QString CoreText(const plenart::Message& message);
