// What one import may hold in memory. Every reader counts what it grows for the
// workbook (the XML parser's own memory, the open-element and namespace stacks,
// record buffers, shared strings, cells and texts) against one budget, so that a
// workbook of any shape is refused with one text before it exhausts the machine,
// whatever bound of its own each reader has.
//
// The budget of the import running on a thread is installed there for the span of
// an open or a sheet's read (BudgetScope); code that grows charges the installed
// budget, and charges nothing when none is installed (the readers' own tests).
#pragma once

#include "util/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lib::spreadsheet::detail {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Counts `bytes` more; false, with nothing counted, when the total would pass the
    // limit. The first refusal is remembered (exceeded()).
    bool charge(std::uint64_t bytes);
    void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }

    std::uint64_t held() const { return held_; }
    std::uint64_t peak() const { return peak_; }
    std::uint64_t limit() const { return limit_; }
    bool exceeded() const { return exceeded_; }

    // The part being read, named in the refusal ("xl/worksheets/sheet1.xml").
    void set_part(std::string_view part) { part_.assign(part); }
    const std::string& part() const { return part_; }
    // "workbook too large: reading {part} needs more than {limit} bytes of memory".
    util::Error refusal() const;

private:
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
    std::uint64_t peak_ = 0;
    bool exceeded_ = false;
    std::string part_;
};

// Installs a budget on this thread for the scope's life; scopes nest (the inner one
// counts until it ends).
class BudgetScope {
public:
    explicit BudgetScope(std::shared_ptr<MemoryBudget> budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    std::shared_ptr<MemoryBudget> previous_;
};

// The budget installed on this thread; null when none.
const std::shared_ptr<MemoryBudget>& current_budget();

// Names the part now being read in the installed budget's refusal; the previous name
// comes back when the scope ends.
class BudgetPart {
public:
    explicit BudgetPart(std::string_view part);
    ~BudgetPart();
    BudgetPart(const BudgetPart&) = delete;
    BudgetPart& operator=(const BudgetPart&) = delete;

private:
    std::string previous_;
};

// The refusal of the installed budget (a generic out-of-memory text when none is
// installed, which no charge can then have caused).
util::Error budget_refusal();

// Bytes charged to the budget installed when it was made, for as long as it lives:
// what a growing buffer or table holds. Moving hands the charge over.
class Charge {
public:
    Charge();
    ~Charge() { reset(); }
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

    // Sets the charge to `bytes`, growing or shrinking it; false, with the charge as it
    // was, when the budget cannot hold the growth.
    bool set(std::uint64_t bytes);
    // Adds `bytes`; false, with the charge as it was, when the budget cannot hold them.
    bool add(std::uint64_t bytes) { return set(bytes_ + bytes); }
    std::uint64_t bytes() const { return bytes_; }
    void reset();

private:
    std::shared_ptr<MemoryBudget> budget_;
    std::uint64_t bytes_ = 0;
};

}  // namespace lib::spreadsheet::detail
