// The core's texts as the window shows them: looked up by their English
// text in the context "CoreText" of the translations installed, with the
// arguments put back. Without a translation they read as the core wrote
// them.
#pragma once

#include <QString>

#include <string>

QString CoreText(const std::string& text);
