#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace hv {

// Unsubscribes when destroyed. Move-only; keep it as long as the subscription should live.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() {
        if (auto c = std::exchange(cancel_, nullptr))
            c();
    }

private:
    std::function<void()> cancel_;
};

// A published value: get() reads it from any thread; set() may be called from any thread, and the
// new value is stored and delivered on the main thread (at once when called there, else posted to
// it). Subscribers are always called on the main thread, in subscription order; a new subscriber
// receives the current value at once. Every set() is delivered, also an unchanged value.
//
// "Main thread" is the thread of the QCoreApplication. Tests create a QCoreApplication (for example
// in main() or a fixture) and, after set() from another thread, run
// QCoreApplication::processEvents() (or an event loop) to get the delivery. Without a
// QCoreApplication everything runs at once on the calling thread.
template <typename T> class Observable {
public:
    using Callback = std::function<void(const T&)>;

    Observable() : state_(std::make_shared<State>()) {}
    explicit Observable(T initial) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    void set(T value) {
        if (onMainThread()) {
            publish(state_, std::move(value));
            return;
        }
        std::weak_ptr<State> weak = state_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, value = std::move(value)]() mutable {
                if (auto s = weak.lock())
                    publish(s, std::move(value));
            },
            Qt::QueuedConnection);
    }

    // Call on the main thread. The subscription ends when the handle is destroyed or when `context`
    // is destroyed (context may be null: then only the handle ends it).
    [[nodiscard]] Subscription subscribe(QObject* context, Callback callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        entry->hasContext = context != nullptr;
        entry->context = context;
        std::uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->subscribers.emplace(id, entry);
        }
        std::weak_ptr<State> weak = state_;
        auto cancel = [weak, id, entry] {
            entry->active = false;
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->subscribers.erase(id);
            }
        };
        if (context)
            QObject::connect(context, &QObject::destroyed, [cancel] { cancel(); });
        entry->callback(get());
        return Subscription(cancel);
    }

private:
    struct Entry {
        Callback callback;
        QPointer<QObject> context;
        bool hasContext = false;
        bool active = true;
    };
    struct State {
        std::mutex mutex;
        T value{};
        std::map<std::uint64_t, std::shared_ptr<Entry>> subscribers;
        std::uint64_t nextId = 1;
    };

    static bool onMainThread() {
        auto* app = QCoreApplication::instance();
        return !app || QThread::currentThread() == app->thread();
    }

    static void publish(const std::shared_ptr<State>& s, T value) {
        std::vector<std::shared_ptr<Entry>> targets;
        {
            std::lock_guard lock(s->mutex);
            s->value = value;
            for (auto& [id, e] : s->subscribers)
                targets.push_back(e);
        }
        for (auto& e : targets) {
            // A subscriber may end another one (or itself) from its callback.
            if (e->active && (!e->hasContext || e->context))
                e->callback(value);
        }
    }

    std::shared_ptr<State> state_;
};

// A published value with one writer: `Owner` assigns it, everyone else reads and subscribes.
template <typename T, typename Owner> class OwnedObservable {
public:
    explicit OwnedObservable(T initial) : value_(std::move(initial)) {}
    T get() const { return value_.get(); }
    [[nodiscard]] Subscription subscribe(QObject* context, typename Observable<T>::Callback callback) {
        return value_.subscribe(context, std::move(callback));
    }

private:
    friend Owner;
    void set(T value) { value_.set(std::move(value)); }

    Observable<T> value_;
};

} // namespace hv
