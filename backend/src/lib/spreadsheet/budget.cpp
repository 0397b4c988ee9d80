/*
 * Implements the per-thread budget: a thread_local pointer holds the installed MemoryBudget,
 * BudgetScope swaps a budget in and restores the previous one when it ends, and BudgetPart does
 * the same for the part name used in the refusal. A Charge binds to the budget installed at its
 * construction, moves only the difference through that budget on each set, and releases everything
 * on reset or destruction.
 */
#include "lib/spreadsheet/budget.h"

#include "lib/spreadsheet/cells.h"

#include <utility>

namespace lib::spreadsheet::detail {
namespace {

// One import runs on one thread; the budget it charges is that thread's.
thread_local std::shared_ptr<MemoryBudget> installed;

}  // namespace

bool MemoryBudget::charge(std::uint64_t bytes) {
    // Comparing against limit_ - held_ instead of adding avoids overflow; held_ only grows here
    // and never past limit_, so the subtraction cannot wrap.
    if (bytes > limit_ - held_) {
        exceeded_ = true;
        return false;
    }
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
    return true;
}

util::Error MemoryBudget::refusal() const {
    return util::make_error("workbook too large: reading " +
                            (part_.empty() ? std::string("the workbook") : quote_of_file(part_)) + " needs more than " +
                            std::to_string(limit_) + " bytes of memory");
}

// The old pointer is kept in previous_ and restored by the destructor, so nested scopes unwind in
// reverse order.
BudgetScope::BudgetScope(std::shared_ptr<MemoryBudget> budget) : previous_(std::move(installed)) {
    installed = std::move(budget);
}

BudgetScope::~BudgetScope() { installed = std::move(previous_); }

const std::shared_ptr<MemoryBudget>& current_budget() { return installed; }

BudgetPart::BudgetPart(std::string_view part) {
    if (!installed) return;
    previous_ = installed->part();
    installed->set_part(part);
}

BudgetPart::~BudgetPart() {
    if (installed) installed->set_part(previous_);
}

util::Error budget_refusal() { return installed ? installed->refusal() : util::make_error("out of memory"); }

// Binds to the budget installed now; later scope changes do not redirect this charge.
Charge::Charge() : budget_(installed) {}

Charge::Charge(Charge&& other) noexcept : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

Charge& Charge::operator=(Charge&& other) noexcept {
    if (this != &other) {
        reset();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool Charge::set(std::uint64_t bytes) {
    if (budget_) {
        // Only the difference is charged or released; with no budget the count is still kept, so
        // set always succeeds.
        if (bytes > bytes_ && !budget_->charge(bytes - bytes_)) return false;
        if (bytes < bytes_) budget_->release(bytes_ - bytes);
    }
    bytes_ = bytes;
    return true;
}

void Charge::reset() {
    if (budget_) budget_->release(bytes_);
    bytes_ = 0;
}

}  // namespace lib::spreadsheet::detail
