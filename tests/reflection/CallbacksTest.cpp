#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/String.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace {

std::vector<std::string> gLog;

// "<prefix><value>", built by appending (g++ 12 warns wrongly about prepending to a temporary).
std::string Tag(const std::string& prefix, int value) {
    std::string text = prefix;
    text.append(std::to_string(value));
    return text;
}

void LogA(int v) {
    gLog.push_back(Tag("A", v));
}
void LogB(int v) {
    gLog.push_back(Tag("B", v));
}
void LogC(int v) {
    gLog.push_back(Tag("C", v));
}
void LogNoArg() {
    gLog.push_back("N");
}

FunctionBase* Fn(void (*f)(int)) {
    return new FunctionImpl<void(int)>(f);
}

struct Listener {
    std::string name;
    std::vector<int> seen;
    void OnValue(int v) {
        seen.push_back(v);
        gLog.push_back(Tag(name, v));
    }
    void OnRef(const String& s) {
        std::string text = name;
        gLog.push_back(text.append(":").append(s.c_str()));
    }
    void Other(int) {}
};

using ListenerMethod = MethodOptimizedImpl<Listener, void(int)>;

class CallbacksTest : public ::testing::Test {
protected:
    void SetUp() override { gLog.clear(); }
    int Call(CallbacksBase& list, int v) { return list.Call(&v, nullptr); }
};

TEST_F(CallbacksTest, CallsInOrderOfAddingAndCountsCalls) {
    CallbacksBase list;
    int v = 7;
    EXPECT_EQ(list.Call(&v, nullptr), 0);
    list.AddCallbackBase(Fn(LogA));
    list.AddCallbackBase(Fn(LogB));
    list.AddCallbackBase(Fn(LogC));
    list.AddCallbackBase(Fn(LogA));  // the same callback may be added twice
    EXPECT_EQ(list.GetNumCallbacks(), 4);
    EXPECT_EQ(list.Call(&v, nullptr), 4);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A7", "B7", "C7", "A7"}));
}

TEST_F(CallbacksTest, RemovesFirstEqualFunctionObject) {
    CallbacksBase list;
    list.AddCallbackBase(Fn(LogA));
    list.AddCallbackBase(Fn(LogB));
    list.AddCallbackBase(Fn(LogC));
    FunctionImpl<void(int)> likeB(LogB);
    EXPECT_TRUE(list.HasCallback(&likeB));
    EXPECT_TRUE(list.RemoveCallbackBase(&likeB));
    EXPECT_FALSE(list.RemoveCallbackBase(&likeB));
    EXPECT_FALSE(list.HasCallback(&likeB));
    EXPECT_EQ(Call(list, 1), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A1", "C1"}));

    // Removing the last one keeps the ring intact for later adds.
    FunctionImpl<void(int)> likeC(LogC);
    EXPECT_TRUE(list.RemoveCallbackBase(&likeC));
    list.AddCallbackBase(Fn(LogB));
    gLog.clear();
    EXPECT_EQ(Call(list, 2), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A2", "B2"}));
}

TEST_F(CallbacksTest, EqualityOfFunctionObjects) {
    Listener a, b;
    FunctionImpl<void(int)> fa(LogA), fa2(LogA), fb(LogB);
    FunctionImpl<void()> fn(LogNoArg);
    ListenerMethod ma(&a, &Listener::OnValue), ma2(&a, &Listener::OnValue), mb(&b, &Listener::OnValue);
    ListenerMethod other(&a, &Listener::Other);
    MethodComplexImpl<Listener, void(int)> complexA(&a, &a, &Listener::OnValue);

    EXPECT_TRUE(fa.Equals(fa2));
    EXPECT_FALSE(fa.Equals(fb));
    EXPECT_FALSE(fa.Equals(ma));
    EXPECT_FALSE(fn.Equals(fa));
    EXPECT_TRUE(ma.Equals(ma2));
    EXPECT_FALSE(ma.Equals(mb));  // same method, other object
    EXPECT_FALSE(ma.Equals(other));
    EXPECT_TRUE(ma.Equals(complexA));  // both are bound methods of the same signature
    EXPECT_EQ(ma.GetMethodObj(), &a);
    EXPECT_EQ(fa.GetMethodObj(), nullptr);
}

TEST_F(CallbacksTest, CallsMembersNoArgumentAndReferenceParameters) {
    Listener a{"a", {}};
    CallbacksBase list;
    auto* method = new MethodOptimizedImpl<Listener, void(const String&)>(&a, &Listener::OnRef);
    list.AddCallbackBase(method);
    list.AddCallbackBase(new FunctionImpl<void()>(LogNoArg));
    String text = "hi";
    String other = "ignored";
    EXPECT_EQ(list.Call(&text, nullptr, &other, nullptr), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a:hi", "N"}));
    // The argument's description is the registered one of its type.
    EXPECT_EQ(method->GetArg1MetaClassDescription(),
              MetaClassDescription_Typed<String>::GetMetaClassDescription());
}

// A callback that appends another one while it is called.
struct Appender {
    CallbacksBase* list;
    void Append(int v) {
        gLog.push_back(Tag("append", v));
        list->AddCallbackBase(Fn(LogC));
    }
};

TEST_F(CallbacksTest, AppendDuringCallRunsInSamePassUnlessAddedByLast) {
    CallbacksBase list;
    Appender app{&list};
    list.AddCallbackBase(new MethodOptimizedImpl<Appender, void(int)>(&app, &Appender::Append));
    list.AddCallbackBase(Fn(LogA));
    EXPECT_EQ(Call(list, 1), 3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"append1", "A1", "C1"}));

    CallbacksBase list2;
    Appender app2{&list2};
    list2.AddCallbackBase(Fn(LogA));
    list2.AddCallbackBase(new MethodOptimizedImpl<Appender, void(int)>(&app2, &Appender::Append));
    gLog.clear();
    EXPECT_EQ(Call(list2, 2), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A2", "append2"}));
    gLog.clear();
    // The appended one runs on the next call; the appender is no longer last, so the one it
    // appends now runs in this pass too.
    EXPECT_EQ(Call(list2, 3), 4);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A3", "append3", "C3", "C3"}));
}

// A callback that removes a function object equal to `target` from its list.
struct Remover {
    CallbacksBase* list;
    FunctionBase* target;
    void Remove(int v) {
        gLog.push_back(Tag("remove", v));
        list->RemoveCallbackBase(target);
    }
    void RemoveAll(int) {
        list->Clear();
        gLog.push_back("clear");
    }
};

TEST_F(CallbacksTest, RemovalDuringCallIsSafe) {
    struct Case {
        const char* name;
        int removerPos;       // where the remover sits among A, B, C
        void (*target)(int);  // or null: the remover removes itself
        std::vector<std::string> firstPass, secondPass;
    };
    const Case cases[] = {
        {"self first", 0, nullptr, {"remove1", "A1", "B1", "C1"}, {"A2", "B2", "C2"}},
        {"self last", 3, nullptr, {"A1", "B1", "C1", "remove1"}, {"A2", "B2", "C2"}},
        {"already called", 1, LogA, {"A1", "remove1", "B1", "C1"}, {"remove2", "B2", "C2"}},
        {"the one that follows", 1, LogB, {"A1", "remove1", "C1"}, {"A2", "remove2", "C2"}},
        {"the last one", 0, LogC, {"remove1", "A1", "B1"}, {"remove2", "A2", "B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        CallbacksBase list;
        Remover remover{&list, nullptr};
        auto* self = new MethodOptimizedImpl<Remover, void(int)>(&remover, &Remover::Remove);
        FunctionImpl<void(int)> like(c.target ? c.target : LogA);
        MethodOptimizedImpl<Remover, void(int)> likeSelf(&remover, &Remover::Remove);
        remover.target = c.target ? static_cast<FunctionBase*>(&like) : &likeSelf;
        void (*fns[])(int) = {LogA, LogB, LogC};
        for (int i = 0, f = 0; i < 4; ++i) list.AddCallbackBase(i == c.removerPos ? self : Fn(fns[f++]));
        Call(list, 1);
        EXPECT_EQ(gLog, c.firstPass);
        gLog.clear();
        Call(list, 2);
        EXPECT_EQ(gLog, c.secondPass);
    }
}

TEST_F(CallbacksTest, ClearDuringCallStopsTheRestAndEmptiesTheList) {
    CallbacksBase list;
    Remover remover{&list, nullptr};
    list.AddCallbackBase(Fn(LogA));
    list.AddCallbackBase(new MethodOptimizedImpl<Remover, void(int)>(&remover, &Remover::RemoveAll));
    list.AddCallbackBase(Fn(LogB));
    EXPECT_EQ(Call(list, 1), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A1", "clear"}));
    EXPECT_EQ(list.GetNumCallbacks(), 0);
    EXPECT_EQ(Call(list, 2), 0);
}

TEST_F(CallbacksTest, RemoveCallbacksRemovesOnlyThatObjectsMethods) {
    Listener a{"a", {}}, b{"b", {}};
    CallbacksBase list;
    list.AddCallbackBase(new ListenerMethod(&a, &Listener::OnValue));
    list.AddCallbackBase(Fn(LogA));
    list.AddCallbackBase(new ListenerMethod(&b, &Listener::OnValue));
    list.AddCallbackBase(new ListenerMethod(&a, &Listener::Other));
    list.AddCallbackBase(new MethodComplexImpl<Listener, void(int)>(&b, &a, &Listener::OnValue));
    EXPECT_EQ(list.RemoveCallbacks(&a), 3);  // the complex one reports the passed object a
    EXPECT_EQ(list.RemoveCallbacks(&a), 0);
    EXPECT_EQ(Call(list, 5), 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A5", "b5"}));
}

TEST_F(CallbacksTest, ClearNoDeleteHandsObjectsBack) {
    auto* f = Fn(LogA);
    {
        CallbacksBase list;
        list.AddCallbackBase(f);
        list.ClearNoDelete();
        EXPECT_EQ(list.GetNumCallbacks(), 0);
    }
    int v = 3;
    f->Call(&v, nullptr);  // the list did not delete it
    EXPECT_EQ(gLog, (std::vector<std::string>{"A3"}));
    delete f;
}

// A value that the callbacks themselves replace: each call must see the value as it is then.
struct Changing {
    int value = 1;
    int callsLeft = 100;  // the source answers "no value" after this many reads
};

TEST_F(CallbacksTest, CallWithValueFromReadsTheValueBeforeEachCall) {
    Changing state;
    Listener bumper{"b", {}};
    CallbacksBase list;
    list.AddCallbackBase(Fn(LogA));
    list.AddCallbackBase(new ListenerMethod(&bumper, &Listener::OnValue));
    list.AddCallbackBase(Fn(LogC));
    auto source = [](const void* context, void*& value, const MetaClassDescription*& type) {
        auto* s = static_cast<Changing*>(const_cast<void*>(context));
        if (s->callsLeft-- <= 0) return false;
        ++s->value;  // as if the previous callback had written a new value
        value = &s->value;
        type = nullptr;
        return true;
    };
    EXPECT_EQ(list.CallWithValueFrom(source, &state), 3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A2", "b3", "C4"}));

    // The pass ends when the value is gone.
    gLog.clear();
    state.callsLeft = 1;
    EXPECT_EQ(list.CallWithValueFrom(source, &state), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A5"}));
}

}  // namespace
