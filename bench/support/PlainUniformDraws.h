#pragma once
// The plain GL loop that draw benchmarks compare with: the program and vertex array bound once, then per draw
// `uniforms` vec4 uniforms named "U10_<4u>" set from `parameters` and one triangle drawn; finished per pass.
// The context must be current, and the render state set by the caller.
#include <benchmark/benchmark.h>
#include "render/GFXPlatform_GL.h"

#include <cstddef>
#include <string>
#include <vector>

inline void RunPlainUniformDraws(benchmark::State& state, GLuint program, GLuint vertexArray,
                                 const float* parameters, int draws, int uniforms) {
    std::vector<GLint> locations(static_cast<size_t>(uniforms));
    for (int u = 0; u < uniforms; ++u)
        locations[size_t(u)] = glGetUniformLocation(program, ("U10_" + std::to_string(u * 4)).c_str());
    auto drawAll = [&] {
        glUseProgram(program);
        glBindVertexArray(vertexArray);
        for (int i = 0; i < draws; ++i) {
            const float* values = parameters + size_t(i) * size_t(uniforms) * 4;
            for (int u = 0; u < uniforms; ++u) glUniform4fv(locations[size_t(u)], 1, values + u * 4);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
        glBindVertexArray(0);
    };
    drawAll();
    for (auto _ : state) drawAll();
    state.SetItemsProcessed(state.iterations() * draws);
}
