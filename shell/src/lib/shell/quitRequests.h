#pragma once
// A deliberate end of the process (the tray's "Exit", Ctrl+Q, the restart
// after an update) first lets the pages save what they hold: every page
// listening to "quit-requested" gets the event and answers with quit_ready.
// The process ends once each of them has answered, or when the wait limit
// has passed, whichever comes first. The main loop keeps running meanwhile.
//
// Ctrl+Q is a key among the keys the user typed just before it, and the web
// view hands keys to its page one at a time, well after the shell has seen
// them; the event, sent at once, would overtake them and the page would
// save without its last keys. So the key goes on to the page like the
// others, and the pages are asked only once the page that got it says it
// has (keys_handled): every key before it has been taken by then. The wait
// limit counts from the key; should no page say so within it, the pages are
// asked then and get the limit once more.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quorin {

class MainLoop;
class PageEvents;

/** How long the pages get, at most, before the process ends anyway. */
inline constexpr std::chrono::milliseconds quit_wait_limit{3000};

class QuitRequests {
public:
    QuitRequests(MainLoop& loop, PageEvents& events) : loop_(loop), events_(events) {}
    ~QuitRequests() { *alive_ = false; }

    /**
     * Asks the pages, then runs `end` on the main thread. False, and `end`
     * dropped, when an earlier request is still waiting for the pages.
     */
    bool request(std::function<void()> end);
    /**
     * As request, but the pages are asked only at keys_handled (or when
     * the wait limit, starting now, passes first). False, and `end`
     * dropped, while a request waits.
     */
    bool request_after_keys(std::function<void()> end);
    /**
     * A page has taken every key up to the quit key: the pages are asked
     * now. With no request waiting (the page saw a quit key the shell did
     * not), this is a request of its own, ending with `end`.
     */
    void keys_handled(std::function<void()> end);
    /** A page has saved what it holds. */
    void page_ready(std::string_view window_label);
    /** A window that is gone cannot answer any more. */
    void window_gone(std::string_view window_label);
    bool waiting() const { return end_ != nullptr; }

private:
    /** Takes the request; gives its round, which its timers check. */
    std::uint64_t start(std::function<void()> end);
    void wait_for_pages(std::uint64_t round);
    void ask_pages();
    void finish();

    MainLoop& loop_;
    PageEvents& events_;
    std::set<std::string, std::less<>> unanswered_;
    std::function<void()> end_;
    bool asked_ = false;  // the pages have had the event of this request
    std::uint64_t round_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorin
