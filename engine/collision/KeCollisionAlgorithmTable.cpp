/*
 * Creates one object per narrow-phase algorithm and fills the matrix that maps two shape type
 * codes to one of them. The matrix only borrows its pointers from m_pAlgorithms, and many cells
 * share an object, so the destructor deletes through that array instead.
 */
#include "engine/collision/KeCollisionAlgorithmTable.h"

#include "engine/collision/KeCollisionAlgorithmConvexConcave.h"
#include "engine/collision/KeCollisionAlgorithmConvexConvex.h"
#include "engine/collision/KeCollisionAlgorithmGroup.h"
#include "engine/collision/KeCollisionAlgorithmSphereBox.h"
#include "engine/collision/KeCollisionAlgorithmSphereSphere.h"
#include "engine/collision/KeCollisionAlgorithmSphereTriangle.h"
#include "engine/collision/KeCollisionAlgorithmTriangleBox.h"

KeCollisionAlgorithmTable::KeCollisionAlgorithmTable()
{
    // Slot 0 must stay the convex-convex test: GetConvexConvex returns it, and the triangle-box
    // algorithm falls back on it when clipping leaves no point.
    m_pAlgorithms[0] = new KeCollisionAlgorithmConvexConvex();
    m_pAlgorithms[1] = new KeCollisionAlgorithmConvexConcave();
    m_pAlgorithms[2] = new KeCollisionAlgorithmTriangleBox();
    m_pAlgorithms[3] = new KeCollisionAlgorithmSphereSphere();
    m_pAlgorithms[4] = new KeCollisionAlgorithmSphereTriangle();
    m_pAlgorithms[5] = new KeCollisionAlgorithmGroup();
    m_pAlgorithms[6] = new KeCollisionAlgorithmSphereBox();
    const KeCollisionAlgorithm* CC = m_pAlgorithms[0];
    const KeCollisionAlgorithm* CX = m_pAlgorithms[1];
    const KeCollisionAlgorithm* TB = m_pAlgorithms[2];
    const KeCollisionAlgorithm* SS = m_pAlgorithms[3];
    const KeCollisionAlgorithm* ST = m_pAlgorithms[4];
    const KeCollisionAlgorithm* G = m_pAlgorithms[5];
    const KeCollisionAlgorithm* SB = m_pAlgorithms[6];
    // N leaves a pair untested, but G takes precedence: code 6 against code 7 still goes to the
    // group algorithm.
    const KeCollisionAlgorithm* N = nullptr;
    // Sphere against box is solved in closed form like the other sphere
    // pairs: balls resting on plates are too common to pay GJK and EPA for.
    const KeCollisionAlgorithm* table[8][8] = {
        {CC, TB, SB, CC, CX, CX, G, N}, {TB, CC, ST, CC, CX, CX, G, N}, {SB, ST, SS, CC, CX, CX, G, N},
        {CC, CC, CC, CC, CX, CX, G, N}, {CX, CX, CX, CX, N, N, G, N},   {CX, CX, CX, CX, N, N, G, N},
        {G, G, G, G, G, G, G, G},       {N, N, N, N, N, N, G, N}};
    // The table is symmetric, so an algorithm for two different shapes can get them in either
    // order and must check which is A.
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) m_matrix[a][b] = table[a][b];
}

KeCollisionAlgorithmTable::~KeCollisionAlgorithmTable()
{
    for (KeCollisionAlgorithm* a : m_pAlgorithms) delete a;
}
