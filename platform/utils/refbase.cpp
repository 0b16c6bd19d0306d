/*
 * Counts strong references to RefBase objects atomically. Allocation goes through heap::allocate,
 * and the decStrong that brings the count to zero deletes the object.
 */
#include <stdlib.h>

#include <orvane/utils.h>

#include "heap.h"

namespace orvane {

RefBase::RefBase() : strong_(0) {}
RefBase::~RefBase() = default;

void* RefBase::operator new(size_t size) { return heap::allocate(size); }
void RefBase::operator delete(void* object) { free(object); }

void RefBase::incStrong(const void*) const { __atomic_add_fetch(&strong_, 1, __ATOMIC_RELAXED); }

void RefBase::decStrong(const void*) const {
    if (__atomic_sub_fetch(&strong_, 1, __ATOMIC_ACQ_REL) == 0) delete this;
}

}  // namespace orvane
