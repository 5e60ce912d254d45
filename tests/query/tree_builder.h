// Small node trees for the query tests, written as nested text: "r(a(a1 a2) b[k=1] c)" is a
// root r with children a, b and c, where a has children a1 and a2 and b carries attribute k
// with value 1. Every node carries its name as the attribute "id", which Ids() lists.
// Also a keeper for chains of filters linked by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "query/node_filter.h"

namespace query_test {

using Qarnel::DataAccess::Node;

// Builds the tree described by `text`; aborts the test binary on a malformed description.
std::unique_ptr<Node> BuildTree(const std::wstring& text);

// Returns the node of `root`'s tree (root included) whose id is `id`, or null.
Node* Find(Node* root, const std::wstring& id);

// Returns the ids of `nodes`, separated by single blanks ("-" for a null entry).
std::wstring Ids(const std::vector<Node*>& nodes);

// Returns the id of `node`, or "null".
std::wstring Id(Node* node);

// Returns the ids of `nodes` sorted by id: for results whose order is not defined.
std::wstring SortedIds(std::vector<Node*> nodes);

// A chain of `depth` nodes below a root, each the only child of the one above, taken apart
// from the bottom so that no destructor recurses through the whole depth.
class DeepChain {
 public:
  explicit DeepChain(int depth);
  ~DeepChain();
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;
  Node* root() const { return root_; }
  Node* leaf() const { return leaf_; }

 private:
  Node* root_;
  Node* leaf_;
};

// Test fixtures' helper for hand-linked chains.
class ChainKeeper {
 protected:
  using NodeFilter = Qarnel::DataAccess::NodeFilter;

  // Links `filters` head first, as the query object does, and answers the head. The links are
  // weak: the keeper holds every filter alive for the test.
  std::shared_ptr<NodeFilter> Chain(const std::vector<std::shared_ptr<NodeFilter>>& filters) {
    for (size_t i = 0; i + 1 < filters.size(); ++i) filters[i]->nextFilter(filters[i + 1]);
    keep_.insert(keep_.end(), filters.begin(), filters.end());
    return filters.front();
  }

 private:
  std::vector<std::shared_ptr<NodeFilter>> keep_;
};

}  // namespace query_test
