#include <stdlib.h>

#include <orvane/utils.h>

#include "heap.h"

namespace orvane {

namespace {
int32_t live_objects = 0;
}

RefBase::RefBase() : strong_(0) { __atomic_add_fetch(&live_objects, 1, __ATOMIC_RELAXED); }
RefBase::~RefBase() { __atomic_sub_fetch(&live_objects, 1, __ATOMIC_RELAXED); }

void* RefBase::operator new(size_t size) { return heap::allocate(size); }
void RefBase::operator delete(void* object) { free(object); }

void RefBase::incStrong(const void*) const { __atomic_add_fetch(&strong_, 1, __ATOMIC_RELAXED); }

void RefBase::decStrong(const void*) const {
    if (__atomic_sub_fetch(&strong_, 1, __ATOMIC_ACQ_REL) == 0) delete this;
}

int32_t RefBase::getStrongCount() const { return __atomic_load_n(&strong_, __ATOMIC_RELAXED); }

int32_t liveRefBaseObjects() { return __atomic_load_n(&live_objects, __ATOMIC_RELAXED); }

}  // namespace orvane
