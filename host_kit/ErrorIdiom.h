// The one error idiom: a step runs only while no error has happened, and a clean-up step
// always runs but its error counts only when none came before. `err` is the local result.
#pragma once

// Run a step if nothing has failed yet; its result becomes the error.
#define MSV_ERR(step)           \
    do {                        \
        if (!err) err = (step); \
    } while (0)

// Run a clean-up step whatever happened; its result counts only when there is no error yet.
#define MSV_CLEANUP(step)                 \
    do {                                  \
        const auto msv_cleanup_ = (step); \
        if (!err) err = msv_cleanup_;     \
    } while (0)
