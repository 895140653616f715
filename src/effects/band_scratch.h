// Scratch room for the bands of a row-parallel render, kept by the effect between frames: a band
// borrows one that no other band holds and gives it back when it is done, so that a frame
// allocates nothing once the first frames have grown the room to the widest row.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// T is default-constructible and has Fit(width), which makes room for at least `width` pixels.
template <class T>
class TBandScratch {
public:
    class TLease {
    public:
        TLease(TBandScratch& owner, std::unique_ptr<T> room) : owner_(owner), room_(std::move(room)) {}
        ~TLease() { owner_.GiveBack(std::move(room_)); }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        T& operator*() const { return *room_; }

    private:
        TBandScratch& owner_;
        std::unique_ptr<T> room_;
    };

    TBandScratch() = default;
    TBandScratch(const TBandScratch&) = delete;
    TBandScratch& operator=(const TBandScratch&) = delete;

    TLease Borrow(int32_t width)
    {
        std::unique_ptr<T> room;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                room = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!room)
            room = std::make_unique<T>();
        room->Fit(width);
        return TLease(*this, std::move(room));
    }

    // Frees every room (none may be borrowed).
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.clear();
        free_.shrink_to_fit();
    }

private:
    void GiveBack(std::unique_ptr<T> room)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(room));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
};
