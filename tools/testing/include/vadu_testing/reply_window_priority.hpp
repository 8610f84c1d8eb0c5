#pragma once
// For the few checks that time the bus's reply window itself: while one of these lives, every
// thread of this process, and every thread started from them meanwhile, runs at the
// simulator's priority (the lowest real-time one, tools/vadu-sim), so that the thread reading
// the reply is not the one that a busy machine keeps waiting. Where the system does not permit
// it, nothing changes and the check runs as any process does.
//
//   vadu_testing::ReplyWindowPriority priority;
//   ... one exchange whose reply must come within T ...

namespace vadu_testing {

class ReplyWindowPriority {
public:
    ReplyWindowPriority();
    // Every thread of the process goes back to the policy the creating thread had before, when
    // this one raised them.
    ~ReplyWindowPriority();

    ReplyWindowPriority(const ReplyWindowPriority&) = delete;
    ReplyWindowPriority& operator=(const ReplyWindowPriority&) = delete;

    // Whether the threads run at real-time priority (false where it is not permitted).
    bool raised() const noexcept { return raised_; }

private:
    bool raised_ = false;
    bool changed_ = false;  // raised here, so put back on the way out
    int old_policy_ = 0;
    int old_priority_ = 0;
};

}  // namespace vadu_testing
