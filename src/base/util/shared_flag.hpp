#pragma once

#include <memory>
#include <mutex>

namespace zarvi {

// A lock-guarded bool; copies share the same cell.
class SharedFlag {
public:
    explicit SharedFlag(bool value = false) : cell_(std::make_shared<Cell>(value)) {}

    [[nodiscard]] bool get() const {
        std::lock_guard lock(cell_->mutex);
        return cell_->value;
    }
    void set(bool value) const {
        std::lock_guard lock(cell_->mutex);
        cell_->value = value;
    }
    // Sets the flag to true; answers whether it was false before.
    bool set_if_false() const {
        std::lock_guard lock(cell_->mutex);
        const bool was = cell_->value;
        cell_->value = true;
        return !was;
    }

    friend bool operator==(const SharedFlag& a, const SharedFlag& b) { return a.cell_ == b.cell_; }

private:
    struct Cell {
        explicit Cell(bool v) : value(v) {}
        std::mutex mutex;
        bool value;
    };
    std::shared_ptr<Cell> cell_;
};

}  // namespace zarvi
