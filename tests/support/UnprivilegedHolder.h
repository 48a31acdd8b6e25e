// A process of a user without rights (the Linux host's "nobody") that holds a name as any
// process may take one (platform::NamedHold::take) until it is destroyed. The test process is the
// superuser's.
#pragma once

#include "platform/process/NamedHold.h"

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

constexpr uid_t unprivilegedUser = 65534;

// A process of a user without rights that holds `name` (taken as any process may take it) until
// it is destroyed.
class UnprivilegedHolder {
public:
    explicit UnprivilegedHolder(const std::string& name) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            platform::NamedHold hold;
            const char taken = ::setuid(unprivilegedUser) == 0 && hold.take(name) ? 1 : 0;
            if (::write(ready[1], &taken, 1) != 1)
                ::_exit(1);
            char ignored = 0;
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char taken = 0;
        holds_ = pid_ > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 1;
        ::close(ready[0]);
    }
    ~UnprivilegedHolder() {
        if (release_ >= 0)
            ::close(release_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    UnprivilegedHolder(const UnprivilegedHolder&) = delete;
    UnprivilegedHolder& operator=(const UnprivilegedHolder&) = delete;

    bool holds() const { return holds_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

} // namespace testsupport
