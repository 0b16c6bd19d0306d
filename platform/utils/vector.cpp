/*
 * Keeps items of one runtime size in a single heap block, using the copy, move and destroy
 * functions given at construction for every item it places, relocates or removes. This lets one
 * untyped implementation serve any item type. A copy allocates exactly the source's count, addCopy
 * grows a full block by doubling, and release destroys each item before freeing the block.
 */
#include <stdlib.h>

#include <orvane/utils.h>

#include "heap.h"

namespace orvane {

VectorImpl::VectorImpl(size_t item_size, copy_item_fn copy, move_item_fn move, destroy_item_fn destroy)
    : items_(nullptr), count_(0), capacity_(0), item_size_(item_size), copy_(copy), move_(move), destroy_(destroy) {}

VectorImpl::VectorImpl(const VectorImpl& other)
    : items_(nullptr), count_(0), capacity_(0), item_size_(other.item_size_), copy_(other.copy_), move_(other.move_),
      destroy_(other.destroy_) {
    if (other.count_ == 0) return;
    items_ = heap::allocate(heap::size_of(other.count_, item_size_, 0));
    capacity_ = other.count_;
    for (; count_ < other.count_; ++count_) {
        copy_(static_cast<char*>(items_) + count_ * item_size_, other.itemLocation(count_));
    }
}

VectorImpl::VectorImpl(VectorImpl&& other) noexcept
    : items_(other.items_), count_(other.count_), capacity_(other.capacity_), item_size_(other.item_size_),
      copy_(other.copy_), move_(other.move_), destroy_(other.destroy_) {
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
}

VectorImpl& VectorImpl::operator=(const VectorImpl& other) {
    // The copy is built in a temporary and then move-assigned, so the old items are released only
    // after the new ones exist.
    if (this != &other) *this = VectorImpl(other);
    return *this;
}

VectorImpl& VectorImpl::operator=(VectorImpl&& other) noexcept {
    if (this == &other) return *this;
    // The item size and the three functions are kept and not taken from `other`, so both vectors
    // must hold the same item type.
    release();
    items_ = other.items_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
    return *this;
}

VectorImpl::~VectorImpl() { release(); }

void VectorImpl::release() {
    for (size_t i = 0; i < count_; ++i) destroy_(static_cast<char*>(items_) + i * item_size_);
    free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void VectorImpl::addCopy(const void* item) {
    if (count_ == capacity_) {
        // The capacity goes 0, 4, 8, 16 and so on. With 4 items, the new block holds 8.
        const size_t capacity = capacity_ == 0 ? 4 : heap::size_of(capacity_, 2, 0);
        void* const grown = heap::allocate(heap::size_of(capacity, item_size_, 0));
        for (size_t i = 0; i < count_; ++i) {
            // The old slots are freed afterwards without destroy_ being called on them, so move_
            // must leave its source needing no destruction.
            move_(static_cast<char*>(grown) + i * item_size_, static_cast<char*>(items_) + i * item_size_);
        }
        // `item` may be one of the moved items: copy it from its new place.
        const char* const old_items = static_cast<const char*>(items_);
        const char* const at = static_cast<const char*>(item);
        if (count_ > 0 && at >= old_items && at < old_items + count_ * item_size_) {
            // For an item at old index 2, the offset is 2 * item_size, so `item` now points at
            // index 2 of the grown block.
            item = static_cast<const char*>(grown) + (at - old_items);
        }
        free(items_);
        items_ = grown;
        capacity_ = capacity;
    }
    copy_(static_cast<char*>(items_) + count_ * item_size_, item);
    ++count_;
}

}  // namespace orvane
