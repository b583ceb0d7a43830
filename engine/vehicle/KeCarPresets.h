#pragma once

class KeCar;
class KeTyreModelBrushSetup;
struct KeCarSetup;

// Fills car setups with the rally-car base values and exposes a car's setup as a
// tree of tunable values whose changes re-apply the setup. Stateless apart from the
// preset tyre setups below. Game thread.
class KeCarPresets
{
public:
    // Fills the record with 0xCD bytes (the curves kept valid and empty, the tyre
    // pointers kept), so that a field no preset writes is easy to spot.
    static void ResetSetup(KeCarSetup& ioSetup);
    static void SetBaseAsRallyCar(KeCarSetup& ioSetup);
    // The product's default car on top of the rally base (what the product setup's
    // SetupKestaVuvaz2DefaultCarSetup applies after SetBaseAsRallyCar).
    static void SetKestaVuvaz2Overrides(KeCarSetup& ioSetup);
    // Reshapes the product's default tyres as the product setup does at start:
    // slip ranges 1.3 lateral and 0.55 longitudinal, forces × 1.7 and × 1.8.
    // Changes the two shared tyre setups below, so every car using them.
    static void ShapeKestaVuvaz2TyreCurves();
    // remove = 0 registers the tree under prefix + "/main", anything else removes it;
    // a null callback means the presets' own, which re-applies the car's setup.
    static void ExposeCarSetup(const char* prefix, KeCar& car, unsigned int remove, void (*callback)(void*),
                               void* context);
    static void OnSetupChanged(void* car);
};

// The product's default tyres; the product setup may reshape their curves at start.
extern KeTyreModelBrushSetup k_VUVAZ2_DEFAULT_TYRE_SETUP_FRONT;
extern KeTyreModelBrushSetup k_VUVAZ2_DEFAULT_TYRE_SETUP_REAR;
