#pragma once

// One headless demo frame at 1/60 s, shared by the session and the entity
// demonstration so every demo steps and draws alike. Needs the scene and render
// managers open. Game thread (with an unthreaded render manager, the render
// thread's work runs inline in the hand-shake).
class KesceneFrame
{
public:
    // Scene update, the scene manager's views, present, hand-shake.
    static void Run();
};
