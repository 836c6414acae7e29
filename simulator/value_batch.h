// Values of many variables of any types, gathered so that each type takes one
// get or set call: the library then evaluates the model at most once per type.
// The first four types go in FMI 2.0's order (Real, Integer, Boolean, String),
// which is also the order of the calls an FMI 2.0 run has always made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/instance.h"
#include "host/model_description.h"

namespace corvane::sim {

template <host::VariableType type>
using TypeTag = std::integral_constant<host::VariableType, type>;

// Calls f(TypeTag<t>{}) for the value type t known at run time; a Clock,
// which holds no value, calls nothing.
template <typename F>
void ForType(host::VariableType type, F&& f) {
    using T = host::VariableType;
    switch (type) {
        case T::Real: f(TypeTag<T::Real>{}); break;
        case T::Integer: f(TypeTag<T::Integer>{}); break;
        case T::Boolean: f(TypeTag<T::Boolean>{}); break;
        case T::String: f(TypeTag<T::String>{}); break;
        case T::Float32: f(TypeTag<T::Float32>{}); break;
        case T::Int8: f(TypeTag<T::Int8>{}); break;
        case T::UInt8: f(TypeTag<T::UInt8>{}); break;
        case T::Int16: f(TypeTag<T::Int16>{}); break;
        case T::UInt16: f(TypeTag<T::UInt16>{}); break;
        case T::UInt32: f(TypeTag<T::UInt32>{}); break;
        case T::Int64: f(TypeTag<T::Int64>{}); break;
        case T::UInt64: f(TypeTag<T::UInt64>{}); break;
        case T::Binary: f(TypeTag<T::Binary>{}); break;
        case T::Clock: break;
    }
}

// std::vector<bool> packs its values into bits; the calls take an array of bool.
class BoolArray {
public:
    bool* data() { return data_.get(); }
    const bool* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool& operator[](std::size_t i) { return data_[i]; }
    bool operator[](std::size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    void resize(std::size_t size) {
        reserve(size);
        std::fill(data_.get() + size_, data_.get() + std::max(size, size_), false);
        size_ = size;
    }
    void push_back(bool value) {
        reserve(size_ + 1);
        data_[size_++] = value;
    }

private:
    void reserve(std::size_t size) {
        if (size <= capacity_) return;
        const std::size_t capacity = std::max(size, 2 * capacity_);
        auto grown = std::make_unique<bool[]>(capacity);
        std::copy(data_.get(), data_.get() + size_, grown.get());
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::unique_ptr<bool[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

template <typename C>
using ValueVector = std::conditional_t<std::is_same_v<C, bool>, BoolArray, std::vector<C>>;

// The references and values of one type.
template <host::VariableType type>
struct TypedValues {
    std::vector<fmi2ValueReference> refs;
    ValueVector<host::ValueType<type>> values;  // every element of every variable in turn
};

// One TypedValues per type, in call order.
struct ValuesByType {
    using T = host::VariableType;
    std::tuple<TypedValues<T::Real>, TypedValues<T::Integer>, TypedValues<T::Boolean>, TypedValues<T::String>,
               TypedValues<T::Float32>, TypedValues<T::Int8>, TypedValues<T::UInt8>, TypedValues<T::Int16>,
               TypedValues<T::UInt16>, TypedValues<T::UInt32>, TypedValues<T::Int64>, TypedValues<T::UInt64>,
               TypedValues<T::Binary>>
        parts;

    template <host::VariableType type>
    TypedValues<type>& of() {
        return std::get<TypedValues<type>>(parts);
    }
    // Calls f(part) for every type's part in call order.
    template <typename F>
    void each(F&& f) {
        std::apply([&](auto&... part) { (f(part), ...); }, parts);
    }
};

// One value as the user gave it, to be set in the variable's type.
struct ValueToSet {
    double number = 0.0;        // floats and Booleans
    std::uint64_t whole = 0;    // whole numbers, as two's complement bits
    const char* text = nullptr;  // a String
    host::BinaryValue binary;   // a Binary
};

// Receives each set call's status with the function's name.
using StatusCheck = std::function<void(fmi2Status status, const char* function)>;

class SetBatch {
public:
    void clear() {
        values_.each([](auto& part) {
            part.refs.clear();
            part.values.clear();
        });
    }
    // A variable's value reference: once, before its elements are added.
    void reference(const host::ScalarVariable& variable) {
        ForType(variable.type, [&]<host::VariableType type>(TypeTag<type>) {
            values_.of<type>().refs.push_back(variable.valueReference);
        });
    }
    // The next element of the variable last referenced in `type`.
    void add(host::VariableType type, const ValueToSet& value) {
        ForType(type, [&]<host::VariableType t>(TypeTag<t>) {
            using C = host::ValueType<t>;
            auto& values = values_.of<t>().values;
            if constexpr (std::is_same_v<C, double> || std::is_same_v<C, float>) {
                values.push_back(static_cast<C>(value.number));
            } else if constexpr (std::is_same_v<C, bool>) {
                values.push_back(value.number != 0.0);
            } else if constexpr (std::is_same_v<C, const char*>) {
                values.push_back(value.text);
            } else if constexpr (std::is_same_v<C, host::BinaryValue>) {
                values.push_back(value.binary);
            } else {
                values.push_back(static_cast<C>(value.whole));  // the low bits: the value in its own type
            }
        });
    }
    // One set call per type that has values, in call order.
    void apply(host::Instance& instance, const StatusCheck& check) {
        values_.each([&]<host::VariableType type>(TypedValues<type>& part) {
            if (part.refs.empty()) return;
            const std::span<const host::ValueType<type>> values(part.values.data(), part.values.size());
            check(instance.set<type>(part.refs, values), instance.functionName(host::Call::Set, type));
        });
    }

private:
    ValuesByType values_;
};

}  // namespace corvane::sim
