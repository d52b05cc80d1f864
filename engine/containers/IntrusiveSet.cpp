#include "containers/IntrusiveSet.h"

void IntrusiveSetHook::Unlink() {
    if (!IsLinked()) return;
    IntrusiveSetAlgorithms::EraseAndRebalance(*this, *IntrusiveSetAlgorithms::FindHeader(this));
}

void IntrusiveSetAlgorithms::InitHeader(Hook& header) {
    header.mParentAndColor = Hook::kHeaderBit;
    header.mpLeft = &header;
    header.mpRight = &header;
}

void IntrusiveSetAlgorithms::SetParent(Hook* node, Hook* parent) {
    node->mParentAndColor = reinterpret_cast<uintptr_t>(parent) | (node->mParentAndColor & Hook::kRedBit);
}

void IntrusiveSetAlgorithms::SetRoot(Hook& header, Hook* root) {
    header.mParentAndColor = reinterpret_cast<uintptr_t>(root) | Hook::kHeaderBit;
}

void IntrusiveSetAlgorithms::ReplaceChild(Hook* parent, Hook* child, Hook* replacement, Hook& header) {
    if (parent == &header) {
        SetRoot(header, replacement);
    } else if (parent->mpLeft == child) {
        parent->mpLeft = replacement;
    } else {
        parent->mpRight = replacement;
    }
}

void IntrusiveSetAlgorithms::RotateLeft(Hook* node, Hook& header) {
    Hook* pivot = node->mpRight;
    node->mpRight = pivot->mpLeft;
    if (pivot->mpLeft != nullptr) SetParent(pivot->mpLeft, node);
    Hook* parent = ParentOf(node);
    SetParent(pivot, parent);
    ReplaceChild(parent, node, pivot, header);
    pivot->mpLeft = node;
    SetParent(node, pivot);
}

void IntrusiveSetAlgorithms::RotateRight(Hook* node, Hook& header) {
    Hook* pivot = node->mpLeft;
    node->mpLeft = pivot->mpRight;
    if (pivot->mpRight != nullptr) SetParent(pivot->mpRight, node);
    Hook* parent = ParentOf(node);
    SetParent(pivot, parent);
    ReplaceChild(parent, node, pivot, header);
    pivot->mpRight = node;
    SetParent(node, pivot);
}

IntrusiveSetHook* IntrusiveSetAlgorithms::Leftmost(Hook* node) {
    while (node->mpLeft != nullptr) node = node->mpLeft;
    return node;
}

IntrusiveSetHook* IntrusiveSetAlgorithms::Rightmost(Hook* node) {
    while (node->mpRight != nullptr) node = node->mpRight;
    return node;
}

IntrusiveSetHook* IntrusiveSetAlgorithms::NextNode(const Hook* node) {
    if (IsHeader(node)) return node->mpLeft;
    if (node->mpRight != nullptr) return Leftmost(node->mpRight);
    Hook* parent = ParentOf(node);
    while (!IsHeader(parent) && node == parent->mpRight) {
        node = parent;
        parent = ParentOf(parent);
    }
    return parent;
}

IntrusiveSetHook* IntrusiveSetAlgorithms::PrevNode(const Hook* node) {
    if (IsHeader(node)) return node->mpRight;
    if (node->mpLeft != nullptr) return Rightmost(node->mpLeft);
    Hook* parent = ParentOf(node);
    while (!IsHeader(parent) && node == parent->mpLeft) {
        node = parent;
        parent = ParentOf(parent);
    }
    return parent;
}

IntrusiveSetHook* IntrusiveSetAlgorithms::FindHeader(const Hook* node) {
    while (!IsHeader(node)) node = ParentOf(node);
    return const_cast<Hook*>(node);
}

void IntrusiveSetAlgorithms::InsertAndRebalance(bool asLeftChild, Hook& node, Hook& parent, Hook& header) {
    node.mParentAndColor = reinterpret_cast<uintptr_t>(&parent) | Hook::kRedBit;
    node.mpLeft = nullptr;
    node.mpRight = nullptr;
    if (&parent == &header) {
        SetRoot(header, &node);
        header.mpLeft = &node;
        header.mpRight = &node;
    } else if (asLeftChild) {
        parent.mpLeft = &node;
        if (header.mpLeft == &parent) header.mpLeft = &node;
    } else {
        parent.mpRight = &node;
        if (header.mpRight == &parent) header.mpRight = &node;
    }

    // A red node below a red parent: recolour while the uncle is red, else rotate once or twice.
    Hook* x = &node;
    while (x != ParentOf(&header) && IsRed(ParentOf(x))) {
        Hook* xParent = ParentOf(x);
        Hook* grandparent = ParentOf(xParent);  // a red parent is never the root
        if (xParent == grandparent->mpLeft) {
            Hook* uncle = grandparent->mpRight;
            if (IsRed(uncle)) {
                SetBlack(xParent);
                SetBlack(uncle);
                SetRed(grandparent);
                x = grandparent;
            } else {
                if (x == xParent->mpRight) {
                    x = xParent;
                    RotateLeft(x, header);
                    xParent = ParentOf(x);
                }
                SetBlack(xParent);
                SetRed(grandparent);
                RotateRight(grandparent, header);
            }
        } else {
            Hook* uncle = grandparent->mpLeft;
            if (IsRed(uncle)) {
                SetBlack(xParent);
                SetBlack(uncle);
                SetRed(grandparent);
                x = grandparent;
            } else {
                if (x == xParent->mpLeft) {
                    x = xParent;
                    RotateRight(x, header);
                    xParent = ParentOf(x);
                }
                SetBlack(xParent);
                SetRed(grandparent);
                RotateLeft(grandparent, header);
            }
        }
    }
    SetBlack(ParentOf(&header));
}

void IntrusiveSetAlgorithms::EraseAndRebalance(Hook& nodeRef, Hook& header) {
    Hook* z = &nodeRef;
    Hook* zParent = ParentOf(z);
    // x takes the place of the node that leaves its position; xParent is its parent afterwards (x may be
    // null, so its parent is tracked apart).
    Hook* x;
    Hook* xParent;
    bool removedRed;
    if (z->mpLeft != nullptr && z->mpRight != nullptr) {
        // Two children: the successor y moves into z's place and takes z's colour; the colour that leaves
        // the tree is y's.
        Hook* y = Leftmost(z->mpRight);
        x = y->mpRight;
        removedRed = IsRed(y);
        y->mpLeft = z->mpLeft;
        SetParent(z->mpLeft, y);
        if (y != z->mpRight) {
            xParent = ParentOf(y);
            if (x != nullptr) SetParent(x, xParent);
            xParent->mpLeft = x;
            y->mpRight = z->mpRight;
            SetParent(z->mpRight, y);
        } else {
            xParent = y;
        }
        ReplaceChild(zParent, z, y, header);
        y->mParentAndColor = z->mParentAndColor;  // z's parent and colour
    } else {
        x = z->mpLeft != nullptr ? z->mpLeft : z->mpRight;
        xParent = zParent;
        removedRed = IsRed(z);
        if (x != nullptr) SetParent(x, xParent);
        ReplaceChild(zParent, z, x, header);
        // z lacks a child, so it may be the first or the last node.
        if (header.mpLeft == z) header.mpLeft = x != nullptr ? Leftmost(x) : xParent;
        if (header.mpRight == z) header.mpRight = x != nullptr ? Rightmost(x) : xParent;
    }
    z->mParentAndColor = 0;
    z->mpLeft = nullptr;
    z->mpRight = nullptr;
    if (removedRed) return;

    // One black is missing on x's side: push it up or borrow it from the sibling's side.
    while (x != ParentOf(&header) && !IsRed(x)) {
        if (x == xParent->mpLeft) {
            Hook* sibling = xParent->mpRight;  // never null: x's side was one black short
            if (IsRed(sibling)) {
                SetBlack(sibling);
                SetRed(xParent);
                RotateLeft(xParent, header);
                sibling = xParent->mpRight;
            }
            if (!IsRed(sibling->mpLeft) && !IsRed(sibling->mpRight)) {
                SetRed(sibling);
                x = xParent;
                xParent = ParentOf(xParent);
            } else {
                if (!IsRed(sibling->mpRight)) {
                    SetBlack(sibling->mpLeft);
                    SetRed(sibling);
                    RotateRight(sibling, header);
                    sibling = xParent->mpRight;
                }
                if (IsRed(xParent)) SetRed(sibling); else SetBlack(sibling);
                SetBlack(xParent);
                if (sibling->mpRight != nullptr) SetBlack(sibling->mpRight);
                RotateLeft(xParent, header);
                x = ParentOf(&header);
                break;
            }
        } else {
            Hook* sibling = xParent->mpLeft;
            if (IsRed(sibling)) {
                SetBlack(sibling);
                SetRed(xParent);
                RotateRight(xParent, header);
                sibling = xParent->mpLeft;
            }
            if (!IsRed(sibling->mpLeft) && !IsRed(sibling->mpRight)) {
                SetRed(sibling);
                x = xParent;
                xParent = ParentOf(xParent);
            } else {
                if (!IsRed(sibling->mpLeft)) {
                    SetBlack(sibling->mpRight);
                    SetRed(sibling);
                    RotateLeft(sibling, header);
                    sibling = xParent->mpLeft;
                }
                if (IsRed(xParent)) SetRed(sibling); else SetBlack(sibling);
                SetBlack(xParent);
                if (sibling->mpLeft != nullptr) SetBlack(sibling->mpLeft);
                RotateRight(xParent, header);
                x = ParentOf(&header);
                break;
            }
        }
    }
    if (x != nullptr) SetBlack(x);
}

IntrusiveSetHook* IntrusiveSetAlgorithms::DetachAll(Hook& header) {
    // Rotating every left child up turns the tree into a chain in key order as it is taken apart, touching
    // each node a bounded number of times.
    Hook* node = ParentOf(&header);
    InitHeader(header);
    Hook* first = nullptr;
    Hook** tail = &first;
    while (node != nullptr) {
        if (Hook* left = node->mpLeft) {
            node->mpLeft = left->mpRight;
            left->mpRight = node;
            node = left;
        } else {
            Hook* next = node->mpRight;
            node->mParentAndColor = 0;
            node->mpRight = nullptr;
            *tail = node;
            tail = &node->mpRight;
            node = next;
        }
    }
    return first;
}

int IntrusiveSetAlgorithms::Count(const Hook& header) {
    int count = 0;
    for (const Hook* node = header.mpLeft; !IsHeader(node); node = NextNode(node)) ++count;
    return count;
}

int IntrusiveSetAlgorithms::CheckSubtree(const Hook* node, const Hook* parent, const char** problem) {
    if (node == nullptr) return 1;
    if (IsHeader(node) || ParentOf(node) != parent) {
        *problem = "a node's parent link does not point to its parent";
        return -1;
    }
    if ((node->mParentAndColor & Hook::kHeaderBit) != 0) {
        *problem = "a node carries the header flag";
        return -1;
    }
    if (IsRed(node) && (IsRed(node->mpLeft) || IsRed(node->mpRight))) {
        *problem = "a red node has a red child";
        return -1;
    }
    const int left = CheckSubtree(node->mpLeft, node, problem);
    if (left < 0) return -1;
    const int right = CheckSubtree(node->mpRight, node, problem);
    if (right < 0) return -1;
    if (left != right) {
        *problem = "two paths differ in their number of black nodes";
        return -1;
    }
    return left + (IsRed(node) ? 0 : 1);
}

const char* IntrusiveSetAlgorithms::CheckStructure(const Hook& header) {
    if (!IsHeader(&header)) return "the header lost its flag";
    const Hook* root = ParentOf(&header);
    if (root == nullptr) {
        if (header.mpLeft != &header || header.mpRight != &header) return "an empty set's header links elsewhere";
        return nullptr;
    }
    if (IsRed(root)) return "the root is red";
    const char* problem = nullptr;
    if (CheckSubtree(root, &header, &problem) < 0) return problem;
    if (header.mpLeft != Leftmost(const_cast<Hook*>(root))) return "the header's first link is stale";
    if (header.mpRight != Rightmost(const_cast<Hook*>(root))) return "the header's last link is stale";
    return nullptr;
}
