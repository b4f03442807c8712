#pragma once

#include <cstddef>
#include <unordered_map>

#include "ui/sessions/payload/core/PayloadRenderRequest.h"

namespace nimbra {

// A panel's small cache of finished renders, so switching presentations back and forth or
// retyping a query shows a result at once. When full it starts afresh rather than evicting one
// entry: panels live briefly and rarely come back to an old request after twelve others.
template <class Result>
class PayloadRenderCache {
 public:
  static constexpr std::size_t kCapacity = 12;

  const Result* find(const PayloadRenderRequest& request) const {
    const auto it = entries_.find(request);
    return it == entries_.end() ? nullptr : &it->second;
  }

  void store(const PayloadRenderRequest& request, Result result) {
    if (entries_.size() >= kCapacity && !entries_.contains(request)) entries_.clear();
    entries_.insert_or_assign(request, std::move(result));
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::unordered_map<PayloadRenderRequest, Result> entries_;
};

}  // namespace nimbra
