// Marks a plug-in module's entry points: the only symbols it exports.
#pragma once

#define PF_EXPORT extern "C" __attribute__((visibility("default")))
