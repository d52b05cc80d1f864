// Walks of sets, maps and lists by position through the container interface: a walk goes on from the
// position the previous one reached, and every change of the elements (through the interface, the
// container's own functions, copies and assignment) makes the next walk start afresh. A walk that
// trusted a node a change had freed would read freed memory, which the sanitized build reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "containers/List.h"
#include "containers/Map.h"
#include "containers/Set.h"

namespace {

// The elements a walk through the interface gives, positions 0..n-1 in order.
std::vector<int> WalkByPosition(ContainerInterface& container) {
    std::vector<int> elements;
    for (int i = 0; i < container.GetNumberOfElements(); ++i)
        elements.push_back(*static_cast<int*>(container.GetElement(i)));
    return elements;
}

// The elements in the container's own order (a map's element is the entry's value).
template <class C>
std::vector<int> OwnOrder(const C& container) {
    std::vector<int> elements;
    for (const auto& element : container) {
        if constexpr (requires { element.second; }) {
            elements.push_back(element.second);
        } else {
            elements.push_back(element);
        }
    }
    return elements;
}

template <class C>
struct Edit {
    const char* mpName;
    void (*mpEdit)(C& container);
};

// Each edit runs after a walk reached position 50 of a fresh container of 100 elements; the walk then
// goes on to the end, and a second walk covers every position.
template <class C>
void CheckEditsDuringAWalk(C (*make)(), std::initializer_list<Edit<C>> edits) {
    for (const Edit<C>& edit : edits) {
        C container = make();
        ContainerInterface& walked = container;
        for (int i = 0; i <= 50; ++i) ASSERT_NE(walked.GetElement(i), nullptr);
        edit.mpEdit(container);
        const std::vector<int> expected = OwnOrder(container);
        for (int i = 51; i < int(expected.size()); ++i) {
            ASSERT_EQ(*static_cast<int*>(walked.GetElement(i)), expected[size_t(i)])
                << edit.mpName << " at " << i;
        }
        EXPECT_EQ(walked.GetElement(int(expected.size())), nullptr) << edit.mpName;
        EXPECT_EQ(WalkByPosition(walked), expected) << edit.mpName;
    }
}

Set<int> MakeSet() {
    Set<int> set;
    for (int i = 0; i < 100; ++i) set.insert(i * 10);
    return set;
}

Map<int, int> MakeMap() {
    Map<int, int> map;
    for (int i = 0; i < 100; ++i) map[i * 10] = i * 10 + 1;
    return map;
}

List<int> MakeList() {
    List<int> list;
    for (int i = 0; i < 100; ++i) list.push_back((i * 37) % 100);
    return list;
}

int gValue = 505;
int gKey = 15;

// The elements an iteration through the interface gives (a set's own steps).
std::vector<int> Iterate(ContainerInterface& container) {
    std::vector<int> elements;
    ContainerInterface::Iterator it = container.BeginIteration();
    if (!container.IsIterationFinished(&it)) {
        do {
            elements.push_back(*static_cast<int*>(container.GetIteratedElement(&it)));
        } while (container.AdvanceIteration(&it));
    }
    ContainerInterface::DestroyIteration(&it);
    return elements;
}

TEST(PositionWalk, TenThousandElementSetInOrderThroughTheInterface) {
    Set<int> set;
    std::vector<int> expected;
    for (int i = 0; i < 10000; ++i) {
        set.insert(i * 3);
        expected.push_back(i * 3);
    }
    ContainerInterface& container = set;
    EXPECT_EQ(Iterate(container), expected);
    EXPECT_EQ(WalkByPosition(container), expected);
}

// The same iteration through the interface's default steps and the shared walk over the virtual cursor
// primitives, which a set's own steps stand in for.
std::vector<int> IterateThroughTheDefaultSteps(Set<int>& set) {
    NodeContainerBase& container = set;
    std::vector<int> elements;
    ContainerInterface::Iterator it = container.BeginIteration();
    if (!container.ContainerInterface::IsIterationFinished(&it)) {
        do {
            int32_t* index = static_cast<int32_t*>(it.mpState);
            elements.push_back(*static_cast<int*>(container.NodeContainerBase::GetElement(*index)));
        } while (container.ContainerInterface::AdvanceIteration(&it));
    }
    ContainerInterface::DestroyIteration(&it);
    return elements;
}

// The set's own walk and the shared one read and leave the same remembered position: each position
// read by one way and then the other, forward, back and past the end, around edits.
TEST(PositionWalk, TheSetsOwnWalkAgreesWithTheSharedWalk) {
    Set<int> set = MakeSet();
    ContainerInterface& own = set;
    NodeContainerBase& shared = set;
    const auto expect = [&](int index) {
        const std::vector<int> elements = OwnOrder(set);
        const int clamped = index < 0 ? 0 : index;
        void* fromOwn = own.GetElement(index);
        void* fromShared = shared.NodeContainerBase::GetElement(index);
        ASSERT_EQ(fromOwn, fromShared) << "position " << index;
        if (clamped >= int(elements.size())) {
            EXPECT_EQ(fromOwn, nullptr) << "position " << index;
        } else {
            ASSERT_NE(fromOwn, nullptr) << "position " << index;
            EXPECT_EQ(*static_cast<int*>(fromOwn), elements[size_t(clamped)]) << "position " << index;
        }
    };
    for (int index : {0, 1, 2, 3, 40, 41, 39, 99, 100, 98, -1, 5, 6}) expect(index);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(own.GetElement(i), nullptr);
        if (i % 3 == 0) expect(i + 1);
    }
    set.erase(410);
    expect(41);
    expect(42);
    own.RemoveElement(0);
    expect(42);
    static_cast<Set<int>::Tree&>(set).insert(5);  // the changed count forgets the position
    expect(43);
    set.insert(3);
    for (int i = 40; i < 102; ++i) expect(i);

    EXPECT_EQ(Iterate(own), OwnOrder(set));
    EXPECT_EQ(IterateThroughTheDefaultSteps(set), OwnOrder(set));
    Set<int> empty;
    EXPECT_EQ(Iterate(empty), std::vector<int>());
    EXPECT_EQ(IterateThroughTheDefaultSteps(empty), std::vector<int>());
}

// A set destroyed after a walk and another of the same count made in its place: the new set's walk
// reads its own elements, not nodes the old one left behind.
TEST(PositionWalk, ASetMadeWhereAnotherWasDestroyed) {
    alignas(Set<int>) unsigned char storage[sizeof(Set<int>)];
    auto* first = new (storage) Set<int>(MakeSet());
    ContainerInterface& walked = *first;
    for (int i = 0; i <= 50; ++i) ASSERT_EQ(*static_cast<int*>(walked.GetElement(i)), i * 10);
    first->~Set<int>();
    auto* second = new (storage) Set<int>();
    for (int i = 0; i < 100; ++i) second->insert(i * 7 + 1);
    ContainerInterface& again = *second;
    ASSERT_EQ(static_cast<void*>(&again), static_cast<void*>(&walked));
    for (int i = 51; i < 100; ++i) ASSERT_EQ(*static_cast<int*>(again.GetElement(i)), i * 7 + 1) << i;
    EXPECT_EQ(Iterate(again), OwnOrder(*second));
    second->~Set<int>();
}

TEST(PositionWalk, PositionsOutsideAndBehindTheLastWalk) {
    Set<int> set = MakeSet();
    ContainerInterface& container = set;
    ASSERT_EQ(*static_cast<int*>(container.GetElement(60)), 600);
    EXPECT_EQ(*static_cast<int*>(container.GetElement(59)), 590);  // behind: walked from the first
    EXPECT_EQ(*static_cast<int*>(container.GetElement(-4)), 0);
    EXPECT_EQ(*static_cast<int*>(container.GetElement(99)), 990);
    EXPECT_EQ(container.GetElement(100), nullptr);
    EXPECT_EQ(container.GetElement(1 << 30), nullptr);
    EXPECT_EQ(*static_cast<int*>(container.GetElement(99)), 990);
    container.RemoveElement(-1);  // removes nothing
    container.RemoveElement(100);
    EXPECT_EQ(set.size(), 100u);

    Map<int, int> map = MakeMap();
    ContainerInterface& entries = map;
    ASSERT_NE(entries.GetElement(30), nullptr);
    EXPECT_EQ(*static_cast<int*>(entries.GetKey(31)), 310);
    EXPECT_STREQ(entries.GetElementName(100).c_str(), "");
    EXPECT_EQ(*static_cast<int*>(entries.GetKey(-1)), 0);
}

TEST(PositionWalk, SetChangesDuringAWalk) {
    CheckEditsDuringAWalk<Set<int>>(
        &MakeSet,
        {
            {"interface remove before", [](Set<int>& s) { s.RemoveElement(10); }},
            {"interface remove of the walked element", [](Set<int>& s) { s.RemoveElement(50); }},
            {"interface add before", [](Set<int>& s) { s.AddElement(0, nullptr, &gValue, nullptr); }},
            {"interface clear and add",
             [](Set<int>& s) {
                 s.ClearElements();
                 for (int i = 0; i < 80; ++i) s.AddElement(0, nullptr, &i, nullptr);
             }},
            {"insert before", [](Set<int>& s) { s.insert(15); }},
            {"insert a list",
             [](Set<int>& s) {
                 s.insert({1, 2, 3});
             }},
            {"emplace", [](Set<int>& s) { s.emplace(7); }},
            {"erase the walked element and insert another",
             [](Set<int>& s) {
                 s.erase(500);
                 s.insert(505);
             }},
            {"erase by position", [](Set<int>& s) { s.erase(s.begin()); }},
            {"extract and insert back",
             [](Set<int>& s) {
                 auto node = s.extract(500);
                 node.value() = 5;
                 s.insert(std::move(node));
             }},
            {"assign a set of the same size",
             [](Set<int>& s) {
                 Set<int> other;
                 for (int i = 0; i < 100; ++i) other.insert(i * 7);
                 s = other;
             }},
            {"swap",
             [](Set<int>& s) {
                 Set<int> other;
                 for (int i = 0; i < 100; ++i) other.insert(i * 7);
                 s.swap(other);
             }},
            {"through the standard set", [](Set<int>& s) { static_cast<Set<int>::Tree&>(s).erase(100); }},
            {"clear and refill",
             [](Set<int>& s) {
                 s.clear();
                 for (int i = 0; i < 100; ++i) s.insert(i * 11);
             }},
        });
}

TEST(PositionWalk, MapChangesDuringAWalk) {
    CheckEditsDuringAWalk<Map<int, int>>(
        &MakeMap, {
                      {"interface remove of the walked entry", [](Map<int, int>& m) { m.RemoveElement(50); }},
                      {"interface set of a new key",
                       [](Map<int, int>& m) { m.SetElement(0, &gKey, &gValue, nullptr); }},
                      {"index operator with a new key", [](Map<int, int>& m) { m[15] = 9; }},
                      {"erase the walked entry and add another",
                       [](Map<int, int>& m) {
                           m.Erase(500);
                           m.emplace(505, 3);
                       }},
                      {"insert, try_emplace, insert_or_assign",
                       [](Map<int, int>& m) {
                           m.insert({5, 11});
                           m.try_emplace(6, 12);
                           m.insert_or_assign(7, 13);
                       }},
                      {"assign a map of the same size",
                       [](Map<int, int>& m) {
                           Map<int, int> other;
                           for (int i = 0; i < 100; ++i) other[i * 3] = i;
                           m = other;
                       }},
                      {"clear and refill",
                       [](Map<int, int>& m) {
                           m.clear();
                           for (int i = 0; i < 100; ++i) m[i] = i;
                       }},
                  });
}

TEST(PositionWalk, ListChangesDuringAWalk) {
    CheckEditsDuringAWalk<List<int>>(
        &MakeList,
        {
            {"interface remove of the walked element", [](List<int>& l) { l.RemoveElement(50); }},
            {"interface set of the walked element",
             [](List<int>& l) { l.SetElement(50, nullptr, &gValue, nullptr); }},
            {"interface add before", [](List<int>& l) { l.AddElement(10, nullptr, &gValue, nullptr); }},
            {"push and pop at the front",
             [](List<int>& l) {
                 l.push_front(1);
                 l.pop_front();
                 l.pop_front();
                 l.push_back(2);
             }},
            {"sort", [](List<int>& l) { l.sort(); }},
            {"reverse", [](List<int>& l) { l.reverse(); }},
            {"splice the back to the front",
             [](List<int>& l) {
                 List<int> tail;
                 tail.push_back(-1);
                 l.splice(l.begin(), tail);
                 l.pop_back();
             }},
            {"assign the same count", [](List<int>& l) { l.assign(100, 4); }},
        });
}

TEST(PositionWalk, ACopyWalksItsOwnElements) {
    Set<int> set = MakeSet();
    ContainerInterface& original = set;
    ASSERT_EQ(*static_cast<int*>(original.GetElement(70)), 700);
    Set<int> copy(set);
    ContainerInterface& copied = copy;
    EXPECT_EQ(*static_cast<int*>(copied.GetElement(71)), 710);
    copy.erase(710);
    EXPECT_EQ(*static_cast<int*>(original.GetElement(71)), 710);
    EXPECT_EQ(WalkByPosition(copied), OwnOrder(copy));
    EXPECT_EQ(WalkByPosition(original), OwnOrder(set));
}

// Several threads walk one set at once (reading only): each walk sees every element in order.
TEST(PositionWalk, ConcurrentReadersWalkOneSet) {
    Set<int> set;
    for (int i = 0; i < 2000; ++i) set.insert(i);
    const std::vector<int> expected = OwnOrder(set);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                if (WalkByPosition(set) != expected) ++mismatches[size_t(t)];
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Readers of one set at once, each walking the set's own way, through the shared walk or by iteration:
// whichever reader holds the remembered position, every walk sees every element in order.
TEST(PositionWalk, ConcurrentReadersMixTheSetsWalkAndTheSharedOne) {
    Set<int> set;
    for (int i = 0; i < 1500; ++i) set.insert(i * 2);
    const std::vector<int> expected = OwnOrder(set);
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                std::vector<int> walked;
                switch ((t + round) % 3) {
                    case 0: walked = WalkByPosition(set); break;
                    case 1: walked = IterateThroughTheDefaultSteps(set); break;
                    default: walked = Iterate(set); break;
                }
                if (walked != expected) ++mismatches[size_t(t)];
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

}  // namespace
