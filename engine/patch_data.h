#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sg
{

// A patch as plain data: modules by id and kind id, parameters and ports by their string ids.
struct PatchData
{
    struct ModuleData
    {
        int32_t id = 0;
        std::string type;
        int32_t x = 0;
        int32_t row = 0;
        std::vector<std::pair<std::string, float>> paramValues;

        bool operator==(const ModuleData&) const = default;
    };

    struct CableData
    {
        int32_t from = 0;
        std::string fromPort;
        int32_t to = 0;
        std::string toPort;
        int32_t colour = 0;

        bool operator==(const CableData&) const = default;
    };

    std::vector<ModuleData> modules;
    std::vector<CableData> cables;

    bool operator==(const PatchData&) const = default;
};

} // namespace sg
