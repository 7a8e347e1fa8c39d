# Sources at the top of engine/: the facade and the shared helpers.
target_sources(tinctor_engine PRIVATE
  engine/ParvellBase.cpp
  engine/Parvell0726.cpp)
