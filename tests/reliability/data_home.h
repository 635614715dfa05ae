// Points the home Trash and the run records into folders of the test's own
// while it lives.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace reliability {

// One environment variable set while it lives, and put back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The home Trash in `folder`/Trash.
class DataHome {
public:
    explicit DataHome(const std::string& folder) : data_("XDG_DATA_HOME", folder) {}

private:
    ScopedEnv data_;
};

// A user of their own: home in `folder`, the Trash under folder/data, the
// run records under folder/state.
class OwnHome {
public:
    explicit OwnHome(const std::string& folder)
        : home_("HOME", folder), data_("XDG_DATA_HOME", folder + "/data"), state_("XDG_STATE_HOME", folder + "/state") {}

private:
    ScopedEnv home_, data_, state_;
};

}  // namespace reliability
