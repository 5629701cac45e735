// The editors library: the editor framework and the editors.
namespace quintavel::editors {}
