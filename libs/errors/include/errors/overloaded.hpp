#pragma once
// A visitor made of several lambdas, for std::visit over a variant.

namespace errors {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace errors
