/*
 * Turns nested text into a node tree by recursive descent and reads trees back as id text. One
 * position moves forward through the text while ParseNode() calls itself for children, and a
 * syntax error ends the program, so callers get no partial tree. The lookup and listing helpers
 * rely on the "id" attribute that the parser sets first on each node.
 */
#include "tree_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace query_test {

namespace {

class Parser {
 public:
  explicit Parser(const std::wstring& text) : text_(text) {}

  std::unique_ptr<Node> Parse() {
    std::unique_ptr<Node> root = ParseNode();
    SkipBlanks();
    // Text after the root's end is refused, as in "r(a) b".
    if (pos_ != text_.size()) Fail();
    return root;
  }

 private:
  std::unique_ptr<Node> ParseNode() {
    auto node = std::make_unique<Node>();
    node->attribute(L"id", Word());
    if (Peek() == L'[') {
      ++pos_;
      while (Peek() != L']') {
        std::wstring name = Word();
        if (Peek() != L'=') Fail();
        ++pos_;
        // An empty value is accepted, so "b[k=]" sets k to an empty text.
        node->attribute(name, Word(/*may_be_empty=*/true));
        // The comma is optional: "[k=1 j=2]" reads like "[k=1,j=2]".
        if (Peek() == L',') ++pos_;
      }
      ++pos_;
    }
    if (Peek() == L'(') {
      // Children are separated by blanks alone; in "r(a,b)" the comma makes Word() fail.
      ++pos_;
      while (Peek() != L')') node->appendChild(ParseNode().release());
      ++pos_;
    }
    return node;
  }

  std::wstring Word(bool may_be_empty = false) {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && (std::iswalnum(text_[pos_]) || text_[pos_] == L'_')) ++pos_;
    if (pos_ == start && !may_be_empty) Fail();
    return text_.substr(start, pos_ - start);
  }

  wchar_t Peek() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail();
    return text_[pos_];
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == L' ') ++pos_;
  }

  [[noreturn]] void Fail() {
    std::fprintf(stderr, "malformed tree text at %zu: %ls\n", pos_, text_.c_str());
    std::abort();
  }

  // A reference, so the text must outlive the parser.
  const std::wstring& text_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Node> BuildTree(const std::wstring& text) { return Parser(text).Parse(); }

Node* Find(Node* root, const std::wstring& id) {
  if (root == nullptr) return nullptr;
  // The node is tested before its children, so among duplicate ids the first in the text wins.
  if (root->attribute(L"id") == id) return root;
  for (unsigned i = 0; i < root->childCount(); ++i) {
    if (Node* found = Find(root->childAtIndex(i), id)) return found;
  }
  return nullptr;
}

std::wstring Id(Node* node) { return node == nullptr ? L"null" : node->attribute(L"id"); }

std::wstring Ids(const std::vector<Node*>& nodes) {
  std::wstring text;
  for (Node* n : nodes) {
    if (!text.empty()) text += L' ';
    text += n == nullptr ? L"-" : n->attribute(L"id");
  }
  return text;
}

// Sorts its own copy, so the caller's order stays. The comparison reads both nodes, so no entry
// may be null here, unlike in Ids().
std::wstring SortedIds(std::vector<Node*> nodes) {
  std::sort(nodes.begin(), nodes.end(),
            [](Node* x, Node* y) { return x->attribute(L"id") < y->attribute(L"id"); });
  return Ids(nodes);
}

// leaf_ starts from root_, which is declared first and so already set; with depth 0 both stay the
// same node.
DeepChain::DeepChain(int depth) : root_(new Node()), leaf_(root_) {
  for (int i = 0; i < depth; ++i) {
    Node* child = new Node();
    leaf_->appendChild(child);
    leaf_ = child;
  }
}

DeepChain::~DeepChain() {
  while (leaf_ != root_) {
    // The parent is read while the leaf still exists, since the next step deletes it.
    Node* up = leaf_->parent();
    up->deleteChild(leaf_);
    leaf_ = up;
  }
  delete root_;
}

}  // namespace query_test
