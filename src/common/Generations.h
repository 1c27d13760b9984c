#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace hv {

// Numbers the runs of something that a newer run replaces (a connection attempt, a disconnect, a
// cancel). Each run holds a ticket; a continuation guarded by a ticket does nothing once a newer run
// began or once the owner of the generations is gone, so an answer, tick or delay of an earlier run
// never acts on a later one. Main thread only, like the owner.
class Generations {
public:
    class Ticket {
    public:
        // A ticket of no run: never current.
        Ticket() = default;

        bool current() const {
            const auto counter = counter_.lock();
            return counter && *counter == number_;
        }

        // `step`, to run only while this run is the current one.
        template <typename Step> auto guard(Step step) const {
            return [ticket = *this, step = std::move(step)](auto&&... args) mutable {
                if (ticket.current()) {
                    step(std::forward<decltype(args)>(args)...);
                }
            };
        }

        // The same, with `whenReplaced` instead once a newer run began (the owner still being there).
        template <typename Step, typename Replaced> auto guard(Step step, Replaced whenReplaced) const {
            return [ticket = *this, step = std::move(step),
                    whenReplaced = std::move(whenReplaced)](auto&&... args) mutable {
                const auto counter = ticket.counter_.lock();
                if (!counter) {
                    return;
                }
                if (*counter == ticket.number_) {
                    step(std::forward<decltype(args)>(args)...);
                } else {
                    whenReplaced(std::forward<decltype(args)>(args)...);
                }
            };
        }

    private:
        friend class Generations;
        Ticket(std::weak_ptr<const std::uint64_t> counter, std::uint64_t number)
            : counter_(std::move(counter)), number_(number) {}

        std::weak_ptr<const std::uint64_t> counter_;
        std::uint64_t number_ = 0;
    };

    Generations() = default;
    Generations(const Generations&) = delete;
    Generations& operator=(const Generations&) = delete;

    // A new run begins: every earlier ticket is stale from here on.
    Ticket next() { return Ticket(counter_, ++*counter_); }
    // The run under way.
    Ticket current() const { return Ticket(counter_, *counter_); }
    // `step`, to run while the owner is there, whichever run is current.
    template <typename Step> auto whileOwnerLives(Step step) const { return current().guard(step, step); }

private:
    std::shared_ptr<std::uint64_t> counter_ = std::make_shared<std::uint64_t>(0);
};

} // namespace hv
