#pragma once

class KestaVuvaz2App;

// Linux half of the product: takes the store app id and the store page from the
// product settings. Game thread.
class KestaVuvaz2App_Platform
{
public:
    explicit KestaVuvaz2App_Platform(KestaVuvaz2App& app) : m_app(app) {}

    void OnMainCreate();

private:
    KestaVuvaz2App& m_app;
};
