// The eight choosers of one SSE2 writer, SelectSlice<family>Kernel1 to 8, each
// a call of the family's choose(slot, ...) with slots counted from 0.
#ifndef VINTREL_WRITERS_CHOOSERS_H
#define VINTREL_WRITERS_CHOOSERS_H

#define VINTREL_CHOOSER_ARGS(...) __VA_ARGS__
#define VINTREL_DEFINE_CHOOSER(family, n, params, args) \
    Kernel SelectSlice##family##Kernel##n params { return choose(n - 1, VINTREL_CHOOSER_ARGS args); }

// params is the chooser's parameter list and args what choose takes after
// the slot, both in parentheses.
#define VINTREL_DEFINE_CHOOSERS(family, params, args)                                          \
    VINTREL_DEFINE_CHOOSER(family, 1, params, args) VINTREL_DEFINE_CHOOSER(family, 2, params, args) \
    VINTREL_DEFINE_CHOOSER(family, 3, params, args) VINTREL_DEFINE_CHOOSER(family, 4, params, args) \
    VINTREL_DEFINE_CHOOSER(family, 5, params, args) VINTREL_DEFINE_CHOOSER(family, 6, params, args) \
    VINTREL_DEFINE_CHOOSER(family, 7, params, args) VINTREL_DEFINE_CHOOSER(family, 8, params, args)

#endif
