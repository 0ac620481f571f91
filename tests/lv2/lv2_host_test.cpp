// The LV2 plug-in as a host meets it: found by its address on LV2_PATH through lilv, its parameters read
// from the bundle's description, its values sent as patch messages and read back from its saved state.
// LV2_PATH defaults to the folder of the built bundle; the install test points it at an installed one.
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace
{

constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr uint32_t blockSize = 256;

struct Parameter
{
    std::string uri;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::map<std::string, float> scalePoints; // label -> value
};

class UridMap
{
public:
    LV2_URID_Map feature{this, &UridMap::map};

    LV2_URID operator()(const char* uri) { return map(this, uri); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*>(handle);
        std::lock_guard lock(self.mutex);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self.uris.emplace_back(uri);
        return static_cast<LV2_URID>(self.uris.size());
    }

    std::mutex mutex;
    std::vector<std::string> uris;
};

// JUCE keeps its state as text: the byte count, '.', then six bits a character, lowest bits first.
std::string decodeJuceBase64(const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    std::string bytes(std::strtoul(text.c_str(), nullptr, 10), '\0');
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size() && text[i] != '\0'; ++i)
    {
        const auto sixBits = alphabet.find(text[i]);
        if (sixBits == std::string::npos)
            continue;
        for (int b = 0; b < 6; ++b, ++bit)
            if (((sixBits >> b) & 1u) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

class Lv2Host
{
public:
    Lv2Host()
    {
        // A host finds plug-ins on LV2_PATH; without one given, the freshly built bundle is the only one.
        setenv("LV2_PATH", SG_LV2_BUILD_PATH, 0);
        world = lilv_world_new();
        lilv_world_load_all(world);
        auto* address = node(SG_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), address);
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        for (auto* n : nodes)
            lilv_node_free(n);
        lilv_world_free(world);
    }

    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    const LilvPlugin* plugin = nullptr;

    // What a host offers for editing: the plug-in's writable parameters, by label.
    std::map<std::string, Parameter> parameters()
    {
        // The parameters live in the bundle's data file, which lilv reads when the plug-in is first asked.
        lilv_plugin_get_num_ports(plugin);
        std::map<std::string, Parameter> result;
        auto* writable = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), node(LV2_PATCH__writable), nullptr);
        LILV_FOREACH(nodes, i, writable)
        {
            const auto* subject = lilv_nodes_get(writable, i);
            Parameter p;
            p.uri = lilv_node_as_uri(subject);
            p.minimum = number(subject, LV2_CORE__minimum);
            p.maximum = number(subject, LV2_CORE__maximum);
            p.defaultValue = number(subject, LV2_CORE__default);
            auto* points = lilv_world_find_nodes(world, subject, node(LV2_CORE__scalePoint), nullptr);
            LILV_FOREACH(nodes, j, points)
            {
                const auto* point = lilv_nodes_get(points, j);
                p.scalePoints[text(point, rdfsLabel)] = number(point, rdfValue);
            }
            lilv_nodes_free(points);
            result[text(subject, rdfsLabel)] = p;
        }
        lilv_nodes_free(writable);
        return result;
    }

    // Instantiates and activates the plug-in with the features it requires, every port connected.
    bool start()
    {
        maxBlockLength = static_cast<int32_t>(blockSize);
        options = {LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                                      urids(LV2_ATOM__Int), &maxBlockLength},
                   LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        mapFeature = {LV2_URID__map, &urids.feature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

        instance = lilv_plugin_instantiate(plugin, 48000.0, features.data());
        if (instance == nullptr)
            return false;

        const auto numPorts = lilv_plugin_get_num_ports(plugin);
        audio.assign(numPorts, std::vector<float>(blockSize, 0.0f));
        controls.assign(numPorts, 0.0f);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index(plugin, index);
            if (lilv_port_is_a(plugin, port, node(LV2_ATOM__AtomPort)))
            {
                auto& buffer = lilv_port_is_a(plugin, port, node(LV2_CORE__InputPort)) ? eventsIn : eventsOut;
                buffer.assign(eventCapacity / sizeof(uint64_t), 0);
                lilv_instance_connect_port(instance, index, buffer.data());
            }
            else if (lilv_port_is_a(plugin, port, node(LV2_CORE__AudioPort)))
                lilv_instance_connect_port(instance, index, audio[index].data());
            else
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range(plugin, port, &defaultValue, nullptr, nullptr);
                controls[index] = defaultValue != nullptr ? lilv_node_as_float(defaultValue) : 0.0f;
                lilv_node_free(defaultValue);
                lilv_instance_connect_port(instance, index, &controls[index]);
            }
        }
        lilv_instance_activate(instance);
        return true;
    }

    // One block with a patch:Set of the parameter to the value, as a host sends an edit.
    void set(const std::string& parameterUri, float value)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.feature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()), eventCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urids(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids(parameterUri.c_str()));
        lv2_atom_forge_key(&forge, urids(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
        lv2_atom_forge_pop(&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom*>(eventsOut.data());
        out->type = urids(LV2_ATOM__Chunk);
        out->size = eventCapacity - sizeof(LV2_Atom);
        lilv_instance_run(instance, blockSize);
    }

    // The value the processor holds for a parameter id, from the state it saves for the host.
    std::optional<float> savedValue(const std::string& id)
    {
        const auto* state =
            static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        if (state == nullptr)
            return std::nullopt;
        stored.clear();
        state->save(lilv_instance_get_handle(instance), &Lv2Host::store, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    features.data());

        const auto blob = decodeJuceBase64(stored);
        if (blob.size() <= 8)
            return std::nullopt;
        const std::string xml(blob.c_str() + 8); // after JUCE's magic number and length
        std::smatch match;
        if (!std::regex_search(xml, match, std::regex("<PARAM id=\"" + id + "\" value=\"([^\"]*)\"")))
            return std::nullopt;
        return std::strtof(match[1].str().c_str(), nullptr);
    }

private:
    static constexpr uint32_t eventCapacity = 1 << 16;

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type,
                                  uint32_t)
    {
        auto& self = *static_cast<Lv2Host*>(handle);
        if (type == self.urids(LV2_ATOM__String))
            self.stored.assign(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    }

    LilvNode* node(const char* uri)
    {
        nodes.push_back(lilv_new_uri(world, uri));
        return nodes.back();
    }

    float number(const LilvNode* subject, const char* predicate)
    {
        auto* value = lilv_world_get(world, subject, node(predicate), nullptr);
        const auto result = value != nullptr ? lilv_node_as_float(value) : std::nanf("");
        lilv_node_free(value);
        return result;
    }

    std::string text(const LilvNode* subject, const char* predicate)
    {
        auto* value = lilv_world_get(world, subject, node(predicate), nullptr);
        std::string result = value != nullptr ? lilv_node_as_string(value) : "";
        lilv_node_free(value);
        return result;
    }

    LilvWorld* world = nullptr;
    std::vector<LilvNode*> nodes;
    UridMap urids;
    int32_t maxBlockLength = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> eventsIn, eventsOut;
    std::string stored;
};

const char* const volumeLabel = "Lautst\xc3\xa4rke";

TEST(Lv2Bundle, DescribesEveryParameterWithItsRangeDefaultAndChoices)
{
    Lv2Host host;
    ASSERT_NE(host.plugin, nullptr) << "no plug-in " << SG_LV2_URI << " on LV2_PATH";

    struct Expected
    {
        std::string label;
        float minimum, maximum, defaultValue;
        std::map<std::string, float> scalePoints;
    };
    std::vector<Expected> table = {
        {volumeLabel, -36.0f, 6.0f, 0.0f, {}},
        // The choices' values are the indices the wrapper takes in the declared range 0..7.
        {"Stimmen",
         0.0f,
         7.0f,
         7.0f,
         {{"1", 0.0f}, {"2", 1.0f}, {"3", 2.0f}, {"4", 3.0f}, {"5", 4.0f}, {"6", 5.0f}, {"7", 6.0f}, {"8", 7.0f}}},
    };
    for (int m = 1; m <= 8; ++m)
        table.push_back({"Makro " + std::to_string(m), 0.0f, 1.0f, 0.5f, {}});

    auto parameters = host.parameters();
    for (const auto& expected : table)
    {
        SCOPED_TRACE(expected.label);
        const auto found = parameters.find(expected.label);
        ASSERT_NE(found, parameters.end());
        const auto& p = found->second;
        EXPECT_FLOAT_EQ(p.minimum, expected.minimum);
        EXPECT_FLOAT_EQ(p.maximum, expected.maximum);
        EXPECT_FLOAT_EQ(p.defaultValue, expected.defaultValue);
        EXPECT_EQ(p.scalePoints, expected.scalePoints);
        parameters.erase(found);
    }
    for (const auto& [label, p] : parameters)
        ADD_FAILURE() << "unexpected parameter \"" << label << "\" (" << p.uri << ")";
}

// A host sets a value the way the description tells it to, by a choice's scale point or a number in the
// declared range, and the processor holds what the musician picked.
TEST(Lv2Host, ProcessorFollowsValuesTheDescriptionOffers)
{
    Lv2Host host;
    ASSERT_NE(host.plugin, nullptr) << "no plug-in " << SG_LV2_URI << " on LV2_PATH";
    const auto parameters = host.parameters();
    ASSERT_TRUE(host.start());

    struct Case
    {
        std::string label;
        std::string scalePoint; // empty: send the number
        float number;
        std::string id;
        float held; // the processor's own value: a choice index, decibels, a macro's 0..1
    };
    // "3" first, since "8" is also the default and would pass if the host's edit were dropped.
    const Case cases[] = {
        {"Stimmen", "3", 0.0f, "voices", 2.0f},  {"Stimmen", "8", 0.0f, "voices", 7.0f},
        {"Stimmen", "1", 0.0f, "voices", 0.0f},  {volumeLabel, "", -12.5f, "volume", -12.5f},
        {"Makro 3", "", 0.25f, "makro3", 0.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label + " " + c.scalePoint);
        const auto parameter = parameters.find(c.label);
        ASSERT_NE(parameter, parameters.end());
        auto value = c.number;
        if (!c.scalePoint.empty())
        {
            const auto point = parameter->second.scalePoints.find(c.scalePoint);
            ASSERT_NE(point, parameter->second.scalePoints.end());
            value = point->second;
        }
        host.set(parameter->second.uri, value);
        const auto held = host.savedValue(c.id);
        ASSERT_TRUE(held.has_value());
        EXPECT_NEAR(*held, c.held, 1e-4f);
    }
}

} // namespace
