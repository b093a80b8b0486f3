/*
 * Keeps tags in the order they were added and owns them, so freeing the list frees its tags too.
 * Pointers returned by the lookups stay the list's property and die with it.
 */
#include <climits>

#include "tag.h"

using zemt::guarded;

ZEMT_API int32_t ZemtTagListNew(ZemtTagList **out) {
  if (out == nullptr) return ZEMT_E_NULL;
  auto *list = new (std::nothrow) ZemtTagList;
  if (list == nullptr) return ZEMT_E_NOMEM;
  *out = list;
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagListFree(ZemtTagList *list) {
  if (list == nullptr) return ZEMT_E_NULL;
  delete list;
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagListAdd(ZemtTagList *list, ZemtTag *tag) {
  if (list == nullptr || tag == nullptr) return ZEMT_E_NULL;
  // A tag has one owner; adding it twice would free it twice.
  if (tag->owner != nullptr) return ZEMT_E_ARG;
  // Counts and indexes leave here as int32_t, so the size must fit one.
  if (list->tags.size() >= static_cast<size_t>(INT32_MAX)) return ZEMT_E_ARG;
  return guarded([&] {
    list->tags.emplace_back(tag);
    // Set only after the vector has taken the tag: if growing throws, owner is still null and the
    // caller can still free the tag.
    tag->owner = list;
    return ZEMT_OK;
  });
}

ZEMT_API ZemtTag *ZemtTagListFind(ZemtTagList *list, uint32_t id) {
  if (list == nullptr) return nullptr;
  for (const auto &tag : list->tags) {
    // Adding does not reject a repeated id; the earliest added tag wins.
    if (tag->id == id) return tag.get();
  }
  return nullptr;
}

ZEMT_API int32_t ZemtTagListCount(ZemtTagList *list) {
  if (list == nullptr) return ZEMT_E_NULL;
  return static_cast<int32_t>(list->tags.size());
}

ZEMT_API ZemtTag *ZemtTagListGetAt(ZemtTagList *list, int32_t index) {
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->tags.size()) return nullptr;
  return list->tags[static_cast<size_t>(index)].get();
}
